// Saving a text file through the host: its save dialog, then its file writer.
// There is no other way out: a file the host could not write is reported as
// such, never handed to the browser's download in its place.
import { HOST_COMMANDS, invokeHost } from './host-bridge.js';

/**
 * @typedef {Object} FileTypeFilter
 * @property {string} name
 * @property {string[]} extensions
 */

/** The host could not write the chosen file; the message is the host's reason. */
export class FileWriteError extends Error {
  constructor(failure) {
    super(failure.message, { cause: failure });
    this.name = 'FileWriteError';
  }
}

function pickSavePath(fileName, filters) {
  return invokeHost(HOST_COMMANDS.pickSavePath, { options: Object.freeze({ defaultPath: fileName, filters }) });
}

function writeTextToFile(path, text) {
  return invokeHost(HOST_COMMANDS.writeTextToFile, new TextEncoder().encode(text), {
    headers: { path: encodeURIComponent(path), options: JSON.stringify({ create: true }) },
  });
}

/**
 * True once the text is written, false when the user cancelled the dialog
 * or, by the time it was answered, `stillWanted` says the text is no longer
 * to be written; raises when the dialog cannot be shown, and a
 * FileWriteError when the write fails.
 * @param {string} fileName
 * @param {string} text
 * @param {FileTypeFilter[]} filters
 * @param {() => boolean} [stillWanted]
 */
export async function saveTextFile(fileName, text, filters, stillWanted = () => true) {
  const path = await pickSavePath(fileName, filters);
  if (!path || !stillWanted()) return false;
  try {
    await writeTextToFile(path, text);
  } catch (failure) {
    throw new FileWriteError(failure);
  }
  return true;
}
