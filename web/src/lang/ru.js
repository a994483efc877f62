// ru
export default {
};
