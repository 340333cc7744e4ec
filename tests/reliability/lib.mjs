// Shared pieces of the reliability trials: how many trials a run makes, the
// figures each trial file prints, the command-line harness, and reading the
// database back with sqlite3.
import { createHash } from 'node:crypto';
import { spawn } from 'node:child_process';
import { appendFileSync, existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { root, runSync } from '../desktop/harness.mjs';

export const invokeBinary = path.join(root, 'build', 'quillmere-invoke');

/** "short" (part of `make test`) or "long" (`make test-reliability`). */
export const mode = process.env.QUILLMERE_RELIABILITY === 'long' ? 'long' : 'short';

/** The number of trials of a kind for this run's mode. */
export function trials({ short, long }) {
  return mode === 'long' ? long : short;
}

/**
 * Prints one line of figures and adds it to the run's figure file (named by
 * QUILLMERE_FIGURES), which the suite prints whole at its end.
 */
export function figure(line) {
  console.log(`# figure: ${line}`);
  if (process.env.QUILLMERE_FIGURES) appendFileSync(process.env.QUILLMERE_FIGURES, `${line}\n`);
}

/** min/median/max of a list of numbers, as text. */
export function spread(values) {
  if (values.length === 0) return 'none';
  const sorted = [...values].sort((a, b) => a - b);
  const median = sorted.length % 2 ? sorted[(sorted.length - 1) / 2] : (sorted[sorted.length / 2 - 1] + sorted[sorted.length / 2]) / 2;
  const round = (n) => Math.round(n * 100) / 100;
  return `${round(sorted[0])}/${round(median)}/${round(sorted[sorted.length - 1])}`;
}

/** A scratch folder removed by remove(). */
export function scratch(prefix = 'quillmere-reliability-') {
  const dir = mkdtempSync(path.join(os.tmpdir(), prefix));
  return { dir, remove: () => rmSync(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 }) };
}

/**
 * Runs one command through quillmere-invoke on the data folder `dataDir`.
 * `args` is an object (sent as JSON text) or a string of JSON text; large ones
 * go through standard input. Answers { status, value, error, stderr }.
 */
export function invoke(dataDir, command, args = {}, { input } = {}) {
  const text = typeof args === 'string' ? args : JSON.stringify(args);
  const viaStdin = input !== undefined || text.length > 100000;
  const result = runSync(invokeBinary, ['--data-dir', dataDir, command, viaStdin ? '-' : text], {
    input: viaStdin ? (input ?? text) : undefined,
    maxBuffer: 256 * 1024 * 1024,
    timeout: 120000,
  });
  let value;
  if (result.status === 0) value = JSON.parse(result.stdout);
  return { status: result.status, value, error: result.stderr.trim(), stderr: result.stderr };
}

/** Like invoke, but throws unless the command succeeded; answers its value. */
export function invokeOk(dataDir, command, args = {}) {
  const answer = invoke(dataDir, command, args);
  if (answer.status !== 0) throw new Error(`${command} failed (${answer.status}): ${answer.error}`);
  return answer.value;
}

/**
 * quillmere-invoke started in the background with `argsFile` on its standard
 * input, so that it can be killed part-way. Answers { child, exited }.
 */
export function invokeInBackground(dataDir, command, argsFile) {
  const child = spawn(invokeBinary, ['--data-dir', dataDir, command, '-'], { stdio: ['pipe', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  child.stdin.on('error', () => {});
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal, stderr })));
  const data = readFileSync(argsFile);
  child.stdin.end(data);
  return { child, exited };
}

/** Answers sqlite3's output for `sql` on `db`, or throws with its message. */
export function sqlite(db, sql, { json = false } = {}) {
  const result = runSync('sqlite3', [...(json ? ['-json'] : []), db, sql], { maxBuffer: 256 * 1024 * 1024 });
  if (result.status !== 0) throw new Error(`sqlite3 ${sql}: ${result.stderr.trim()}`);
  return json ? (result.stdout.trim() ? JSON.parse(result.stdout) : []) : result.stdout.trim();
}

/** "ok", or what PRAGMA integrity_check found (or why it could not run). */
export function integrity(db) {
  try {
    return sqlite(db, 'PRAGMA integrity_check;');
  } catch (error) {
    return error.message;
  }
}

/** The SHA-256 of a file's bytes, or null when there is no file. */
export function digest(file) {
  if (!existsSync(file)) return null;
  return createHash('sha256').update(readFileSync(file)).digest('hex');
}

/** The text a person reads in stored content: tags dropped, entities decoded. */
export function contentText(html) {
  return html
    .replace(/<[^>]*>/g, '')
    .replace(/&nbsp;/g, ' ')
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&quot;/g, '"')
    .replace(/&#39;/g, "'")
    .replace(/&amp;/g, '&')
    .replace(/\u00a0/g, ' ');
}
