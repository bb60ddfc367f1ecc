#!/usr/bin/env node
// Draws the import graph of ui/ as layers (a module sits one layer above the
// highest module it imports) and fails when an import runs in a circle or
// the frame reaches up into a screen's folder.
//
//   node tools/import-graph/check-imports.mjs [ui-folder]
import { readFileSync, readdirSync, statSync } from 'node:fs';
import path from 'node:path';

const ROOT = path.resolve(process.argv[2] ?? path.join(import.meta.dirname, '../../ui'));
const SCREEN_FOLDERS = ['accounts', 'scanning', 'transactions', 'dashboard'];

// Static imports and re-exports; dynamic import() of a literal path too.
const IMPORT_PATTERN =
  /(?:^|[\s;])(?:import|export)\s[^'"]*?from\s*['"]([^'"]+)['"]|(?:^|[\s;])import\s*['"]([^'"]+)['"]|import\(\s*['"]([^'"]+)['"]\s*\)/g;

function listModules(folder) {
  return readdirSync(folder).flatMap((name) => {
    const full = path.join(folder, name);
    if (statSync(full).isDirectory()) return listModules(full);
    return name.endsWith('.js') || name.endsWith('.mjs') ? [full] : [];
  });
}

function stripComments(source) {
  return source.replace(/\/\*[\s\S]*?\*\//g, '').replace(/(^|[^:'"\\])\/\/.*$/gm, '$1');
}

export function importsOf(file, source) {
  const found = [];
  for (const match of stripComments(source).matchAll(IMPORT_PATTERN)) {
    const specifier = match[1] ?? match[2] ?? match[3];
    if (!specifier.startsWith('.')) continue;
    if (!/\.m?js$/.test(specifier)) continue;
    found.push(path.resolve(path.dirname(file), specifier));
  }
  return [...new Set(found)];
}

/** Every cycle found by a depth-first walk, each as a list of modules. */
export function findCycles(graph) {
  const state = new Map();
  const stack = [];
  const cycles = [];
  const visit = (node) => {
    state.set(node, 'open');
    stack.push(node);
    for (const next of graph.get(node) ?? []) {
      if (state.get(next) === 'open') cycles.push([...stack.slice(stack.indexOf(next)), next]);
      else if (!state.has(next)) visit(next);
    }
    stack.pop();
    state.set(node, 'done');
  };
  for (const node of graph.keys()) if (!state.has(node)) visit(node);
  return cycles;
}

function layersOf(graph) {
  const layer = new Map();
  const depth = (node) => {
    if (layer.has(node)) return layer.get(node);
    layer.set(node, 0);
    const below = (graph.get(node) ?? []).filter((n) => graph.has(n)).map(depth);
    const value = below.length ? Math.max(...below) + 1 : 0;
    layer.set(node, value);
    return value;
  };
  for (const node of graph.keys()) depth(node);
  return layer;
}

function main() {
  const name = (file) => path.relative(ROOT, file);
  const graph = new Map();
  for (const file of listModules(ROOT)) graph.set(file, importsOf(file, readFileSync(file, 'utf8')));

  const problems = [];
  for (const [file, targets] of graph) {
    for (const target of targets) {
      if (!graph.has(target)) problems.push(`${name(file)} imports a missing module ${name(target)}`);
      const from = name(file).split(path.sep)[0];
      const to = name(target).split(path.sep)[0];
      if (from === 'frame' && SCREEN_FOLDERS.includes(to)) {
        problems.push(`the frame reaches into a screen: ${name(file)} imports ${name(target)}`);
      }
    }
  }
  for (const cycle of findCycles(graph)) problems.push(`import cycle: ${cycle.map(name).join(' -> ')}`);

  const layers = layersOf(graph);
  const byLayer = new Map();
  for (const [file, level] of layers) byLayer.set(level, [...(byLayer.get(level) ?? []), file]);
  console.log(`imports of ${path.relative(process.cwd(), ROOT) || '.'}/ (each layer imports only layers below it)`);
  for (const level of [...byLayer.keys()].sort((a, b) => b - a)) {
    console.log(`  layer ${level}`);
    for (const file of byLayer.get(level).sort()) {
      const targets = graph.get(file).map(name).sort();
      console.log(`    ${name(file)}${targets.length ? `  ->  ${targets.join(', ')}` : ''}`);
    }
  }
  if (problems.length) {
    for (const problem of problems) console.error(`error: ${problem}`);
    process.exit(1);
  }
  console.log(`no import cycle among ${graph.size} modules`);
}

if (process.argv[1] === import.meta.filename) main();
