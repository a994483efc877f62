// es
export default {
};
