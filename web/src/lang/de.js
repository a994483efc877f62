// de
export default {
};
