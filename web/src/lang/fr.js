// fr
export default {
};
