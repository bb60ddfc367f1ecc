// 768 itself is mobile; 769 is desktop.
export const MOBILE_MAX_WIDTH = 768;

export function isMobileWidth(innerWidth) {
  return innerWidth <= MOBILE_MAX_WIDTH;
}
