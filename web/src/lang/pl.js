// pl
export default {
};
