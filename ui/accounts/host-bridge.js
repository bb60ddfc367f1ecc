// Calls into the desktop host. The bridge exists only inside the host; in a
// plain browser every call fails, and that failure reaches the caller in
// words that name the cause.

export const NO_HOST_MESSAGE =
  'Saving files needs the Tallyvane desktop app: this browser cannot open the save dialog.';

/** The window shell's commands as the host's dispatcher names them ("service|command"). */
export const HOST_COMMANDS = {
  pickSavePath: 'dialog|pick_save_path',
  writeTextToFile: 'fs|write_text_to_file',
};

/**
 * One bridge call. The host refuses with bare text; that text becomes an
 * Error here, so a refusal reaches the user in its own words.
 */
export async function invokeHost(command, args, options) {
  const bridge = window.__HOST_BRIDGE__;
  if (typeof bridge?.invoke !== 'function') throw new Error(NO_HOST_MESSAGE);
  try {
    return await bridge.invoke(command, args, options);
  } catch (failure) {
    throw failure instanceof Error ? failure : new Error(String(failure));
  }
}
