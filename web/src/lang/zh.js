// zh
export default {
};
