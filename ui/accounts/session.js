// Placeholder until accounts and sessions land.
export async function checkSession() {}

export function handleAuthStateChange() {}

export function registerAuthListener() {}
