// ja
export default {
};
