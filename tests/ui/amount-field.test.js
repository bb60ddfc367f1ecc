import { describe, it, expect } from 'vitest';
import { amountFieldMessage } from '../../ui/frame/amount-field.js';
import { exactAmountText } from '../../ui/frame/amount.js';

// The checks a number field made, on the text as typed: what passes is what
// parseAmount reads, and every refusal says what is wrong.
const EMPTY = 'Please fill out this field.';
const NO_NUMBER = 'Please enter a number.';
const BELOW_ZERO = 'Value must be greater than or equal to 0.';
const PAST_PENNIES = 'Please enter a number with at most 2 decimal places.';
const PAST_LARGEST = 'Value must be less than or equal to 999999999999.99.';

describe('amountFieldMessage', () => {
  it.each([
    ['pennies', '12.35', ''],
    ['a point still to be followed by its decimals', '12.', ''],
    ['zero, which the save refuses with its own alert', '0', ''],
    ['zero and a point', '0.', ''],
    ['no digit before the point', '.5', ''],
    ['blanks around', ' 7.5 ', ''],
    ['trailing zeros past the pennies', '12.500', ''],
    ['leading zeros', '0012', ''],
    ['the largest amount', '999999999999.99', ''],
    ['nothing', '', EMPTY],
    ['only blanks', '   ', EMPTY],
    ['a minus sign alone', '-', NO_NUMBER],
    ['an exponent begun', '1e', NO_NUMBER],
    ['an exponent', '1e3', NO_NUMBER],
    ['a point alone', '.', NO_NUMBER],
    ['a plus sign', '+5', NO_NUMBER],
    ['a comma decimal', '12,5', NO_NUMBER],
    ['a blank inside', '1 000', NO_NUMBER],
    ['two points', '1.2.3', NO_NUMBER],
    ['a hexadecimal number', '0x10', NO_NUMBER],
    ['infinity', 'Infinity', NO_NUMBER],
    ['digits of another script', '\u0661\u0662', NO_NUMBER],
    ['a negative amount', '-5', BELOW_ZERO],
    ['a negative zero', '-0', BELOW_ZERO],
    ['a negative decimal', '-.5', BELOW_ZERO],
    ['a tenth of a penny', '0.001', PAST_PENNIES],
    ['three decimals', '12.345', PAST_PENNIES],
    ['a trillion', '1000000000000', PAST_LARGEST],
    ['a tenth of a penny past the largest', '999999999999.999', PAST_PENNIES],
    ['hundreds of digits', '9'.repeat(400), PAST_LARGEST],
  ])('%s: %j', (_case, text, message) => {
    expect(amountFieldMessage(text)).toBe(message);
  });

  it.each([
    [3, '12.345', ''],
    [3, '12.3456', 'Please enter a number with at most 3 decimal places.'],
    [3, '999999999999.999', ''],
    [3, '1000000000000', 'Value must be less than or equal to 999999999999.999.'],
    [6, '0.000001', ''],
    [6, '0.0000001', 'Please enter a number with at most 6 decimal places.'],
    [6, '999999999999.999999', ''],
    [6, '1000000000000', 'Value must be less than or equal to 999999999999.999999.'],
    [6, '0001000000000000.000000', 'Value must be less than or equal to 999999999999.999999.'],
  ])('a field of %d decimals on %j', (decimals, text, message) => {
    expect(amountFieldMessage(text, decimals)).toBe(message);
  });
});

describe('exactAmountText: what is sent for a typed amount, digit for digit', () => {
  it.each([
    ['pennies', '12.35', '12.35'],
    ['more digits than a binary number holds', '99999999999.99999', '99999999999.99999'],
    ['six decimals on twelve digits', '123456789012.345678', '123456789012.345678'],
    ['leading and trailing zeros', '012.500', '12.5'],
    ['a point still to be followed by its decimals', '12.', '12'],
    ['no digit before the point', '.5', '0.5'],
    ['zero decimals only', '7.00', '7'],
    ['blanks around', ' 7.5 ', '7.5'],
    ['an exponent', '1e3', null],
    ['a sign', '-5', null],
    ['a point alone', '.', null],
    ['nothing', '', null],
  ])('%s: %j gives %j', (_case, typed, sent) => {
    expect(exactAmountText(typed)).toBe(sent);
  });
});
