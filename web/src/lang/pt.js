// pt
export default {
};
