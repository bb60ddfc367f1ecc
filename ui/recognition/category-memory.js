// Placeholder until remembered merchant categories land.
export function loadCategoryMemory() {
  return new Map();
}
