/** Message for a failed action: an error object's own, else the action's fixed text. */
export function failureMessage(failure, fixedText) {
  return failure instanceof Error ? failure.message : fixedText;
}
