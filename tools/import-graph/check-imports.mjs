#!/usr/bin/env node
// Draws the import graph of ui/ as layers (a module sits one layer above the
// highest module it imports) and fails when an import runs in a circle,
// between modules or between folders, or the frame reaches up into a
// screen's folder.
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
  // Sorted, so that the report reads the same on every file system.
  return readdirSync(folder)
    .sort()
    .flatMap((name) => {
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

/** The folder a module belongs to: its first folder below the root, or the module itself at the root. */
function unitOf(root, file) {
  return path.relative(root, file).split(path.sep)[0];
}

/**
 * The graph between folders, and for each edge the module imports that make it.
 * @returns {{graph: Map<string, string[]>, imports: Map<string, string[]>}}
 */
export function folderGraph(root, moduleGraph) {
  const graph = new Map();
  const imports = new Map();
  const name = (file) => path.relative(root, file);
  for (const [file, targets] of moduleGraph) {
    const from = unitOf(root, file);
    if (!graph.has(from)) graph.set(from, []);
    for (const target of targets) {
      const to = unitOf(root, target);
      if (to === from) continue;
      if (!graph.get(from).includes(to)) graph.get(from).push(to);
      const edge = `${from} -> ${to}`;
      imports.set(edge, [...(imports.get(edge) ?? []), `${name(file)} imports ${name(target)}`]);
    }
  }
  return { graph, imports };
}

// An edge made by many imports is seldom the one to cut; its first few stand for it.
const IMPORTS_NAMED_PER_EDGE = 3;

function edgeLine(edge, imports) {
  const named = imports.slice(0, IMPORTS_NAMED_PER_EDGE).join('; ');
  const more = imports.length - IMPORTS_NAMED_PER_EDGE;
  return `  ${edge}: ${named}${more > 0 ? ` (and ${more} more)` : ''}`;
}

/** One report per folder cycle: the folders in order, then under it the imports that make each step. */
export function folderCycleProblems(root, moduleGraph) {
  const { graph, imports } = folderGraph(root, moduleGraph);
  return findCycles(graph).map((cycle) => {
    const steps = cycle.slice(1).map((to, i) => `${cycle[i]} -> ${to}`);
    return [`folder cycle: ${cycle.join(' -> ')}`, ...steps.map((step) => edgeLine(step, imports.get(step)))].join(
      '\n',
    );
  });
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
      if (unitOf(ROOT, file) === 'frame' && SCREEN_FOLDERS.includes(unitOf(ROOT, target))) {
        problems.push(`the frame reaches into a screen: ${name(file)} imports ${name(target)}`);
      }
    }
  }
  for (const cycle of findCycles(graph)) problems.push(`import cycle: ${cycle.map(name).join(' -> ')}`);
  problems.push(...folderCycleProblems(ROOT, graph));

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
  console.log(`no import cycle among ${graph.size} modules, nor between their folders`);
}

if (process.argv[1] === import.meta.filename) main();
