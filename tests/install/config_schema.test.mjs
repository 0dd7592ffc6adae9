// The schema of ossilar.toml, as an editor uses it, against the program that reads the file.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { test } from 'node:test';
import { makeFolder, makeWiki, program } from '../clients/wiki.mjs';
import { install } from './installed.mjs';

const require = createRequire(new URL('../clients/package.json', import.meta.url));
const Ajv = require('ajv').default;
const { parse } = require('smol-toml');

const WRONG = [
  ['a key that is none', 'wikki = 1'],
  ['a misspelled key', '[wiki]\nfolow = true'],
  ['a table in the place of a value', '[wiki.dir]\nx = 1'],
  ['a folder out of the repository', '[wiki]\ndir = "../wiki"'],
  ['an absolute folder', '[wiki]\ndir = "/wiki"'],
  ['a folder of git', '[wiki]\ndir = "docs/.git"'],
  ['our own folder', '[wiki]\ndir = ".ossilar/wiki"'],
  ['no folder', '[wiki]\ndir = ""'],
  ['a text for a switch', '[wiki]\nfollow = "yes"'],
  ['a number for a switch', '[wiki]\ndiagrams = 1'],
  ['fewer than no citations', '[wiki]\nmin_citations_per_page = -1'],
  ['half a citation', '[wiki]\nmin_citations_per_page = 1.5'],
  ['no time at all', '[wiki]\nlock_timeout_s = 0'],
  ['milliseconds', '[wiki]\nlock_timeout_s = 30000'],
  ['a provider that is none', '[embedding]\nprovider = "cloud"'],
  ['a service without an address', '[embedding]\nprovider = "http"\nmodel = "m"'],
  ['a service without a model', '[embedding]\nprovider = "http"\nurl = "http://localhost/v1"'],
  ['an address of a file', '[embedding]\nurl = "file:///etc/passwd"'],
  ['the key in the place of its name', '[embedding]\napi_key_env = "sk-1234"'],
  ['no version of a page', '[history]\nversions = 0'],
  ['a version too many', '[history]\nversions = 1001'],
  ['a database of another kind', '[store]\nurl = "mysql://host/wiki"'],
  ['a password in an address', '[store]\nurl = "postgresql://user:secret@host/wiki"'],
  ['a password as a parameter', '[store]\nurl = "postgresql://host/wiki?password=secret"'],
  ['a steering that is a number', 'steering = 3'],
  ['a steering with another key', '[steering]\ntexts = "x"'],
  ['a page without an id', '[[page]]\ntitle = "A"'],
  ['an id with a capital', '[[page]]\nid = "Topics"'],
  ['an id out of the wiki', '[[page]]\nid = "../topics"'],
  ['an id with an empty part', '[[page]]\nid = "a//b"'],
  ['a blank title', '[[page]]\nid = "a"\ntitle = " "'],
  ['a type that is none', '[[page]]\nid = "a"\ntype = "chapter"'],
  ['an importance that is none', '[[page]]\nid = "a"\nimportance = "urgent"'],
  ['a pattern that is no list', '[[page]]\nid = "a"\nsources = "src/**"'],
  ['a related page that is no id', '[[page]]\nid = "a"\nrelated = ["B"]'],
];

const RIGHT = [
  ['nothing', ''],
  ['all of [wiki]', '[wiki]\ndir = "docs/wiki"\nfollow = true\ndiagrams = false\nmin_citations_per_page = 0\nlock_timeout_s = 0.5'],
  ['a folder whose name begins as ours', '[wiki]\ndir = ".ossilar-wiki/a.b"'],
  ['a service', '[embedding]\nprovider = "http"\nurl = "http://localhost:1/v1"\nmodel = "m"\napi_key_env = "_K1"'],
  ['what is there but unused', '[embedding]\nprovider = "local"\nurl = "https://host/v1"'],
  ['a history', '[history]\nversions = 1'],
  ['a steering in a line', 'steering = "Be brief."'],
  ['a steering in a table', '[steering]\ntext = "Be brief."'],
  ['a page at the top', '[[page]]\nid = "a.b/c-d_1"\nparent = ""\nsources = ["src/**"]\nrelated = ["overview"]\ntype = "topic"\nimportance = "low"'],
];

function readers(t) {
  const schema = JSON.parse(readFileSync(install(t).file('share/ossilar/ossilar.schema.json'), 'utf8'));
  const validate = new Ajv({ strict: true, strictTypes: false, strictRequired: false }).compile(schema);
  const wiki = makeWiki(t);
  const asked = (text) => {
    writeFileSync(join(wiki.root, 'ossilar.toml'), text);
    return spawnSync(program, ['--repo', wiki.root, 'status'], { encoding: 'utf8' });
  };
  return {
    schema,
    fits: (text) => validate(parse(text)),
    isTaken: (text) => asked(text).status !== 2,
    says: (text) => asked(text).stderr,
  };
}

test('the schema and the program take and refuse the same', (t) => {
  const { fits, isTaken } = readers(t);
  for (const [texts, wanted] of [[WRONG, false], [RIGHT, true]]) {
    for (const [why, text] of texts) {
      assert.equal(isTaken(text), wanted, `the program: ${why}`);
      assert.equal(fits(text), wanted, `the schema: ${why}`);
    }
  }
});

test('the file that init writes fits, as it is and with every line of it in force', (t) => {
  const { fits, isTaken } = readers(t);
  const root = makeFolder(t);
  assert.equal(spawnSync(program, ['--repo', root, 'init']).status, 0);
  const written = readFileSync(join(root, 'ossilar.toml'), 'utf8');
  const inForce = written.replaceAll(/^# (?=\w+ = |\[\[)/gm, '');
  assert.notEqual(inForce, written);
  for (const text of [written, inForce]) {
    assert.ok(isTaken(text));
    assert.ok(fits(text));
  }
});

// The program names the keys that it knows when it is given one that it does not.
test('the schema has the keys of the program, and no others', (t) => {
  const { schema, says } = readers(t);
  const keys = (text) => /known keys: (.*)/.exec(says(text))[1].split(', ').sort();
  const { wiki, embedding, history, store, steering, page } = schema.properties;
  for (const [text, table] of [
    ['zzz = 1', schema],
    ['[wiki]\nzzz = 1', wiki],
    ['[embedding]\nzzz = 1', embedding],
    ['[history]\nzzz = 1', history],
    ['[store]\nzzz = 1', store],
    ['[steering]\nzzz = 1', steering.oneOf[1]],
    ['[[page]]\nid = "a"\nzzz = 1', page.items],
  ]) {
    assert.deepEqual(Object.keys(table.properties).sort(), keys(text), text);
    for (const [key, value] of Object.entries(table.properties)) assert.ok(value.description, key);
  }
});
