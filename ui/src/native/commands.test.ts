// The page's typed map of commands against commands.json, the one list the
// native command table is checked against too. The compiler already refuses a
// command or argument name the list lacks; this reads the map's argument types
// with the TypeScript checker and compares them with the list's shapes.
import { fileURLToPath } from 'node:url';
import ts from 'typescript';
import { describe, expect, it } from 'vitest';
import list from './commands.json';

const SHAPES = new Set(['integer', 'integer[]', 'string', 'string?', 'bytes']);

/** The list's shape of one argument type of the map: its base type, "?" when it may be left out or null. */
function shapeOf(checker: ts.TypeChecker, symbol: ts.Symbol): string {
  const type = checker.getTypeOfSymbol(symbol);
  const base = checker.getNonNullableType(type);
  const optional =
    (symbol.flags & ts.SymbolFlags.Optional) !== 0 ||
    (type.isUnion() && type.types.some((part) => part.flags & (ts.TypeFlags.Null | ts.TypeFlags.Undefined)));
  const name = checker.typeToString(base);
  // The page sends bytes as Base64 (the program also takes an array of numbers).
  const shape =
    name === 'number' ? 'integer' : name === 'number[]' ? 'integer[]' : name === 'Base64Bytes' ? 'bytes' : name;
  return optional ? `${shape}?` : shape;
}

/** Command name to argument name to shape, as the page's CommandMap declares them. */
function declaredCommands(): Record<string, Record<string, string>> {
  const file = fileURLToPath(new URL('./commands.ts', import.meta.url));
  const program = ts.createProgram([file], {
    strict: true,
    noEmit: true,
    skipLibCheck: true,
    resolveJsonModule: true,
    target: ts.ScriptTarget.ES2022,
    module: ts.ModuleKind.ESNext,
    moduleResolution: ts.ModuleResolutionKind.Bundler,
    types: [],
    // The smallest library that has arrays and Record: reading it is most of the work.
    lib: ['lib.es5.d.ts'],
  });
  const checker = program.getTypeChecker();
  const source = program.getSourceFile(file)!;
  const map = source.statements.find(
    (statement): statement is ts.InterfaceDeclaration =>
      ts.isInterfaceDeclaration(statement) && statement.name.text === 'CommandMap',
  );
  if (!map) throw new Error('commands.ts no longer declares the interface CommandMap');
  const commands: Record<string, Record<string, string>> = {};
  for (const command of checker.getTypeAtLocation(map).getProperties()) {
    const args = checker.getTypeOfSymbol(command).getProperty('args');
    if (!args) throw new Error(`CommandMap.${command.name} has no args`);
    const shapes: Record<string, string> = {};
    for (const arg of checker.getTypeOfSymbol(args).getProperties()) shapes[arg.name] = shapeOf(checker, arg);
    commands[command.name] = shapes;
  }
  return commands;
}

describe('the command list', () => {
  it('names only the argument shapes the native side reads', () => {
    const unknown = Object.entries(list).flatMap(([name, args]) =>
      Object.entries(args as Record<string, string>)
        .filter(([, shape]) => !SHAPES.has(shape))
        .map(([arg, shape]) => `${name}.${arg}: ${shape}`),
    );
    expect(unknown).toEqual([]);
  });

  it('is what the page can call: the same commands, arguments and shapes as CommandMap', () => {
    expect(declaredCommands()).toEqual(list);
  }, 60_000);
});
