// The page's languages, in the order of the language menu; the first is the fallback of
// every lookup. Names are shown as written here, never translated. Each flag is drawn on
// a 30 by 20 canvas from one of a few shapes (see flags.js).
export const LANGUAGES = [
  { code: 'en', english: 'English', native: 'English', flag: { union: true } },
  { code: 'fr', english: 'French', native: 'Fran\u00e7ais', flag: { vertical: ['#0055A4', '#FFFFFF', '#EF4135'] } },
  { code: 'es', english: 'Spanish', native: 'Espa\u00f1ol',
    flag: { horizontal: ['#AA151B', '#F1BF00', '#AA151B'], weights: [1, 2, 1] } },
  { code: 'de', english: 'German', native: 'Deutsch', flag: { horizontal: ['#000000', '#DD0000', '#FFCE00'] } },
  { code: 'it', english: 'Italian', native: 'Italiano', flag: { vertical: ['#009246', '#FFFFFF', '#CE2B37'] } },
  { code: 'pt', english: 'Portuguese', native: 'Portugu\u00eas',
    flag: { field: '#009C3B', rhombus: { fill: '#FFDF00', points: [[2.4, 10], [15, 2], [27.6, 10], [15, 18]] },
      disc: { fill: '#002776', r: 4.4 } } },
  { code: 'nl', english: 'Dutch', native: 'Nederlands', flag: { horizontal: ['#AE1C28', '#FFFFFF', '#21468B'] } },
  { code: 'pl', english: 'Polish', native: 'Polski', flag: { horizontal: ['#FFFFFF', '#DC143C'] } },
  { code: 'ru', english: 'Russian', native: '\u0420\u0443\u0441\u0441\u043a\u0438\u0439',
    flag: { horizontal: ['#FFFFFF', '#0039A6', '#D52B1E'] } },
  { code: 'ja', english: 'Japanese', native: '\u65e5\u672c\u8a9e', flag: { field: '#FFFFFF', disc: { fill: '#BC002D', r: 6 } } },
  { code: 'zh', english: 'Chinese', native: '\u4e2d\u6587',
    flag: { field: '#DE2910', stars: { fill: '#FFDE00',
      list: [[6, 6, 3.6], [11.5, 2.6, 1.1], [13.4, 5, 1.1], [13.4, 8.2, 1.1], [11.5, 10.4, 1.1]] } } },
];
