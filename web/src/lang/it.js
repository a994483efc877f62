// it
export default {
};
