import { normalizeText, countPhraseMatches } from './text-matching.js';

/**
 * Keyword rules for proposing a receipt's category; on a full tie the earlier rule wins.
 * @typedef {{ category: string, merchantKeywords: string[], textKeywords: string[],
 *   boostKeywords: string[], excludeKeywords: string[] }} CategoryRule
 * @type {CategoryRule[]}
 */
export const CATEGORY_RULES = [
  {
    category: 'Fuel',
    merchantKeywords: ['shell', 'bp', 'esso', 'texaco', 'mfg', 'motor fuel', 'service station'],
    textKeywords: ['fuel', 'petrol', 'diesel', 'unleaded', 'e10', 'e5', 'pump', 'litres'],
    boostKeywords: ['forecourt', 'pay at pump', 'premium diesel', 'regular unleaded'],
    excludeKeywords: ['coffee', 'sandwich'],
  },
  {
    category: 'Transport',
    merchantKeywords: ['uber', 'bolt', 'trainline', 'national rail', 'airport', 'premier inn', 'travelodge'],
    textKeywords: ['taxi', 'parking', 'train', 'rail', 'bus', 'flight', 'airport', 'hotel', 'toll', 'station'],
    boostKeywords: ['journey', 'fare', 'terminal', 'boarding'],
    excludeKeywords: ['subscription'],
  },
  {
    category: 'Food',
    merchantKeywords: [
      'aldi',
      'lidl',
      'tesco',
      'sainsbury',
      'asda',
      'costco',
      'booker',
      'makro',
      'starbucks',
      'costa',
      'mcdonald',
      'greggs',
      'pret',
      'subway',
      'kfc',
    ],
    textKeywords: [
      'restaurant',
      'cafe',
      'coffee',
      'latte',
      'pub',
      'bar',
      'takeaway',
      'pizza',
      'burger',
      'meal',
      'lunch',
      'dinner',
      'breakfast',
      'sandwich',
      'grocery',
      'supermarket',
      'fruit',
      'veg',
      'bread',
      'milk',
    ],
    boostKeywords: ['americano', 'cappuccino', 'fries', 'combo', 'menu', 'fresh', 'bakery'],
    excludeKeywords: ['diesel', 'fuel'],
  },
  {
    category: 'Shopping',
    merchantKeywords: ['amazon', 'costco', 'booker', 'makro'],
    textKeywords: ['shopping', 'online order', 'retail', 'household', 'general merchandise', 'order number'],
    boostKeywords: ['delivery', 'dispatch', 'order'],
    excludeKeywords: ['subscription', 'fuel'],
  },
  {
    category: 'Office',
    merchantKeywords: ['ryman', 'post office', 'staples'],
    textKeywords: ['stationery', 'printer', 'ink', 'toner', 'paper', 'envelope', 'labels', 'postage', 'office'],
    boostKeywords: ['a4', 'cartridge', 'parcel'],
    excludeKeywords: ['software', 'subscription'],
  },
  {
    category: 'Software',
    merchantKeywords: [
      'microsoft',
      'adobe',
      'google',
      'openai',
      'notion',
      'figma',
      'canva',
      'dropbox',
      'xero',
      'quickbooks',
    ],
    textKeywords: ['subscription', 'license', 'plan', 'hosting', 'domain', 'cloud', 'workspace', 'software', 'saas'],
    boostKeywords: ['monthly', 'annual', 'renewal'],
    excludeKeywords: ['parking', 'fuel'],
  },
  {
    category: 'Utilities',
    merchantKeywords: ['vodafone', 'bt', 'ee', 'o2', 'british gas', 'octopus', 'thames water', 'edf', 'e.on'],
    textKeywords: [
      'electricity',
      'energy',
      'gas',
      'water',
      'broadband',
      'internet',
      'telecom',
      'mobile',
      'phone bill',
      'utilities',
    ],
    boostKeywords: ['meter', 'standing charge', 'usage'],
    excludeKeywords: ['fuel'],
  },
  {
    category: 'Maintenance',
    merchantKeywords: ['screwfix', 'toolstation', 'b&q', 'halfords'],
    textKeywords: ['repair', 'parts', 'hardware', 'tool', 'maintenance', 'service kit', 'replacement', 'fixing'],
    boostKeywords: ['drill', 'blade', 'screws', 'socket', 'bracket'],
    excludeKeywords: ['subscription'],
  },
  {
    category: 'Marketing',
    merchantKeywords: ['meta ads', 'facebook ads', 'google ads', 'tiktok', 'linkedin'],
    textKeywords: ['advertising', 'ads', 'campaign', 'promotion', 'boosted post'],
    boostKeywords: ['clicks', 'impressions', 'reach', 'budget'],
    excludeKeywords: ['domain', 'hosting'],
  },
];

/** Proposes a category from the receipt text and its merchant; "Other" when no rule is convincing. */
export function suggestCategory(receiptText, merchantName) {
  const text = normalizeText(receiptText);
  const merchant = normalizeText(merchantName);
  let best = { category: 'Other', score: 0, merchantHits: 0, textHits: 0 };
  for (const rule of CATEGORY_RULES) {
    const merchantHits = countPhraseMatches(merchant, rule.merchantKeywords);
    const textHits = countPhraseMatches(text, rule.textKeywords);
    const boosts = countPhraseMatches(text, rule.boostKeywords);
    const excludes = countPhraseMatches(text, rule.excludeKeywords);
    // Merchant and text agreeing is worth more than either alone.
    const agreement = merchantHits > 0 && textHits > 0 ? 2 : 0;
    const score = 4 * merchantHits + 3 * textHits + boosts - 3 * excludes + agreement;
    const better =
      score > best.score ||
      (score === best.score && merchantHits > best.merchantHits) ||
      (score === best.score && merchantHits === best.merchantHits && textHits > best.textHits);
    if (better) best = { category: rule.category, score, merchantHits, textHits };
  }
  // A known merchant makes a weaker score believable.
  const threshold = merchant ? 2 : 4;
  return best.score >= threshold ? best.category : 'Other';
}
