import { describe, it, expect } from 'vitest';
import { CATEGORY_RULES, suggestCategory } from '../../ui/recognition/category-rules.js';
import { detectMerchant } from '../../ui/recognition/merchants.js';
import { CATEGORIES } from '../../ui/recognition/categories.js';

const lines = (...rows) => rows.join('\n');

describe('CATEGORY_RULES', () => {
  it('has nine rules in ranking order, none for Rent, Sales, Salary or Other', () => {
    expect(CATEGORY_RULES.map((rule) => rule.category)).toEqual([
      'Fuel',
      'Transport',
      'Food',
      'Shopping',
      'Office',
      'Software',
      'Utilities',
      'Maintenance',
      'Marketing',
    ]);
  });

  it('holds lower-case keywords of known categories', () => {
    for (const rule of CATEGORY_RULES) {
      expect(CATEGORIES).toContain(rule.category);
      for (const list of ['merchantKeywords', 'textKeywords', 'boostKeywords', 'excludeKeywords']) {
        for (const keyword of rule[list]) expect(keyword, `${rule.category} ${list}`).toBe(keyword.toLowerCase());
      }
    }
    const counts = CATEGORY_RULES.map((rule) =>
      [rule.merchantKeywords, rule.textKeywords, rule.boostKeywords, rule.excludeKeywords]
        .map((list) => list.length)
        .join('/'),
    );
    expect(counts).toEqual([
      '7/8/4/2',
      '7/10/4/1',
      '15/20/7/2',
      '4/6/3/2',
      '3/9/3/2',
      '10/9/3/2',
      '9/10/3/1',
      '4/8/5/1',
      '5/5/4/2',
    ]);
  });
});

describe('suggestCategory scoring', () => {
  it.each([
    ['merchant and text agree', 'Shell', lines('SHELL', 'UNLEADED 40.00 LITRES', 'TOTAL 60.00'), 'Fuel'],
    ['exclude words pull a rule down', 'Shell', lines('SHELL', 'COFFEE 2.50', 'SANDWICH 3.00', 'TOTAL 5.50'), 'Food'],
    ['shared merchant keyword, text decides (food)', 'Costco', 'Bread milk', 'Food'],
    ['shared merchant keyword, text decides (shopping)', 'Costco', 'Household order', 'Shopping'],
    [
      'longer merchant keyword with text beats a shorter one',
      'Google Ads',
      lines('Google Ads', 'Invoice'),
      'Marketing',
    ],
    ['merchant keyword of a heuristic shop line', 'PREMIER INN LONDON', 'Room 1 night', 'Transport'],
    ['keywords match across line breaks', 'XYZ', lines('Phone', 'bill 30.00'), 'Utilities'],
    ['keyword inside a longer word (cafe)', 'XYZ', 'cafeteria', 'Other'],
    ['keyword inside a longer word (tool)', 'XYZ', 'toolbox', 'Other'],
    ['no keyword at all', 'Harbour Grill', 'Thanks for visiting', 'Other'],
  ])('%s', (_name, merchant, text, expected) => {
    expect(suggestCategory(text, merchant)).toBe(expected);
  });
});

describe('suggestCategory ties and threshold', () => {
  it.each([
    // Fuel and Transport: 3 each, no merchant hit, one text hit.
    ['full tie: the earlier rule', 'XYZ', 'Fuel 10.00 parking 2.00', 'Fuel'],
    // Fuel 4 from petrol + forecourt; Food 4 from the merchant alone.
    ['equal score: more merchant hits', 'Costa', 'petrol forecourt', 'Food'],
    // Food 3 from three boosts; Shopping 3 from one text keyword.
    ['equal score and merchant hits: more text hits', 'XYZ', 'americano cappuccino fries retail', 'Shopping'],
    // Transport 3 from one text keyword; Food 3 from three boosts.
    ['equal score, later rule with fewer text hits loses', 'XYZ', 'parking americano cappuccino fries', 'Transport'],
    ['score 3 without a merchant', '', 'parking 2.00', 'Other'],
    ['score 3 with a merchant', 'XYZ', 'parking 2.00', 'Transport'],
    ['score 4 without a merchant', '', 'petrol forecourt', 'Fuel'],
    ['score 2 with a merchant', 'XYZ', 'americano cappuccino', 'Food'],
    ['score 2 without a merchant', '', 'americano cappuccino', 'Other'],
    ['merchant of punctuation only counts as none', '***', 'parking', 'Other'],
    ['a single boost word', 'XYZ', 'delivery', 'Other'],
  ])('%s', (_name, merchant, text, expected) => {
    expect(suggestCategory(text, merchant)).toBe(expected);
  });
});

describe('receipts from merchant to category', () => {
  it.each([
    [
      'fuel station',
      lines(
        'BP CONNECT',
        'Woodside Service Station',
        'A34 Northbound',
        'Pump 4  Unleaded',
        '32.15 L @ 1.459',
        'Fuel total  46.91',
        'VAT 20%  7.82',
        'Paid by card contactless',
        'Thank you for visiting',
      ),
      'BP',
      'Fuel',
    ],
    [
      'supermarket',
      lines(
        'TESCO EXPRESS',
        'Camden Road Store',
        'Semi skimmed milk 1.45',
        'Wholemeal bread 1.10',
        'Bananas loose 0.68',
        'TOTAL 3.23',
        'VISA DEBIT 3.23',
        'Clubcard points 3',
      ),
      'Tesco',
      'Food',
    ],
    [
      'software invoice',
      lines(
        'Adobe Systems Software Ireland Ltd',
        'Invoice',
        'Creative Cloud All Apps',
        'Monthly plan  56.98',
        'VAT 11.40',
        'Total 68.38',
        'Renewal date 14 March',
      ),
      'Adobe',
      'Software',
    ],
    [
      'rail ticket',
      lines(
        'Trainline',
        'Your e-ticket',
        'London Euston to Manchester Piccadilly',
        'Anytime Return fare',
        'Journey date 12/03',
        'Train departs 08:20',
        'Total paid 92.40',
      ),
      'Trainline',
      'Transport',
    ],
    [
      'independent cafe',
      lines('The Corner Kitchen', '2 Mill Lane', 'Latte 3.20', 'Breakfast roll 4.50', 'Total 7.70'),
      'The Corner Kitchen',
      'Food',
    ],
  ])('%s', (_name, text, merchant, category) => {
    expect(detectMerchant(text)).toBe(merchant);
    expect(suggestCategory(text, merchant)).toBe(category);
  });
});
