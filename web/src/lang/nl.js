// nl
export default {
};
