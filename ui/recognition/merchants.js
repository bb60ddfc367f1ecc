import { normalizeText, matchesPhrase } from './text-matching.js';

/**
 * Known merchants. Within one line the first row with a matching alias wins.
 * @typedef {{ name: string, aliases: string[] }} MerchantEntry
 * @type {MerchantEntry[]}
 */
export const MERCHANTS = [
  { name: 'Shell', aliases: ['shell', 'shell uk'] },
  { name: 'BP', aliases: ['bp', 'bp connect'] },
  { name: 'Esso', aliases: ['esso'] },
  { name: 'Texaco', aliases: ['texaco'] },
  { name: 'MFG', aliases: ['mfg', 'motor fuel', 'motor fuel ltd', 'service station'] },
  { name: 'Tesco', aliases: ['tesco', 'tesco express', 'tesco extra'] },
  { name: "Sainsbury's", aliases: ['sainsbury', 'sainsburys', "sainsbury's"] },
  { name: 'Asda', aliases: ['asda'] },
  { name: 'Aldi', aliases: ['aldi'] },
  { name: 'Lidl', aliases: ['lidl'] },
  { name: 'Costco', aliases: ['costco'] },
  { name: 'Booker', aliases: ['booker'] },
  { name: 'Makro', aliases: ['makro'] },
  { name: 'Amazon', aliases: ['amazon', 'amazon uk', 'amzn'] },
  { name: 'Uber', aliases: ['uber', 'uber trip'] },
  { name: 'Bolt', aliases: ['bolt'] },
  { name: 'Trainline', aliases: ['trainline'] },
  { name: 'National Rail', aliases: ['national rail', 'railway'] },
  { name: 'Starbucks', aliases: ['starbucks'] },
  { name: 'Costa', aliases: ['costa', 'costa coffee'] },
  { name: "McDonald's", aliases: ['mcdonald', 'mcdonalds', "mcdonald's"] },
  { name: 'Greggs', aliases: ['greggs'] },
  { name: 'Pret', aliases: ['pret', 'pret a manger'] },
  { name: 'Subway', aliases: ['subway'] },
  { name: 'KFC', aliases: ['kfc'] },
  { name: 'Screwfix', aliases: ['screwfix'] },
  { name: 'Toolstation', aliases: ['toolstation'] },
  { name: 'B&Q', aliases: ['b&q', 'b and q'] },
  { name: 'Halfords', aliases: ['halfords'] },
  { name: 'Ryman', aliases: ['ryman'] },
  { name: 'Post Office', aliases: ['post office'] },
  { name: 'Microsoft', aliases: ['microsoft', 'msft'] },
  { name: 'Adobe', aliases: ['adobe'] },
  { name: 'Google Ads', aliases: ['google ads', 'adwords'] },
  { name: 'Google', aliases: ['google', 'google workspace'] },
  { name: 'OpenAI', aliases: ['openai', 'chatgpt'] },
  { name: 'Canva', aliases: ['canva'] },
  { name: 'Notion', aliases: ['notion'] },
  { name: 'Figma', aliases: ['figma'] },
  { name: 'Dropbox', aliases: ['dropbox'] },
  { name: 'Xero', aliases: ['xero'] },
  { name: 'QuickBooks', aliases: ['quickbooks'] },
  { name: 'Vodafone', aliases: ['vodafone'] },
  { name: 'BT', aliases: ['bt', 'bt business'] },
  { name: 'EE', aliases: ['ee'] },
  { name: 'O2', aliases: ['o2'] },
  { name: 'British Gas', aliases: ['british gas'] },
  { name: 'Octopus Energy', aliases: ['octopus', 'octopus energy'] },
  { name: 'Thames Water', aliases: ['thames water'] },
  { name: 'Meta Ads', aliases: ['meta ads', 'facebook ads'] },
];

// Receipt furniture; tested as substrings, so 'hotel' is caught by 'tel'.
export const MERCHANT_STOP_WORDS = [
  'vat',
  'total',
  'receipt',
  'sale amount',
  'card',
  'date',
  'time',
  'change',
  'auth',
  'terminal',
  'balance',
  'invoice',
  'subtotal',
  'cashier',
  'contactless',
  'thank you',
  'www',
  'tel',
];

// The shop's own name is usually printed within the first few lines.
const HEURISTIC_LINES = 8;

/**
 * @typedef {{ raw: string, normalized: string }} ReceiptLine
 * @param {string} text
 * @returns {ReceiptLine[]} the non-empty lines, trimmed, in order
 */
export function receiptLines(text) {
  return String(text ?? '')
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line !== '')
    .map((raw) => ({ raw, normalized: normalizeText(raw) }));
}

function looksLikeShopName(normalized) {
  const letters = (normalized.match(/[a-z]/g) || []).length;
  const digits = (normalized.match(/[0-9]/g) || []).length;
  return (
    letters >= 3 &&
    digits <= Math.max(4, Math.floor(letters / 2)) &&
    normalized.split(' ').length <= 6 &&
    !MERCHANT_STOP_WORDS.some((word) => normalized.includes(word))
  );
}

/** Names the merchant of a receipt text: a known name, else a likely shop line, else the first line. */
export function detectMerchant(text) {
  const lines = receiptLines(text);
  for (const line of lines) {
    const known = MERCHANTS.find((row) => row.aliases.some((alias) => matchesPhrase(line.normalized, alias)));
    if (known) return known.name;
  }
  const shopLine = lines.slice(0, HEURISTIC_LINES).find((line) => looksLikeShopName(line.normalized));
  return (shopLine ?? lines[0])?.raw ?? '';
}
