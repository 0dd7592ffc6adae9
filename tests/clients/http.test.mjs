// The client libraries over HTTP do what they do over standard input and output; and what HTTP alone has.
import assert from 'node:assert/strict';
import { chmodSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { Client, StreamableHTTPClientTransport } from '@modelcontextprotocol/client';
import { Client as SdkClient } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport as SdkTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { beginSession, events, HEADERS, post, serveHttp } from './http.mjs';
import { testSessions } from './session.mjs';
import { clientTerms, sdkTerms } from './terms.mjs';
import { holdWriteLock, LATEST, makeWiki, metaOf, numbers, pageAbout, sectionText } from './wiki.mjs';

async function connectSdk(wiki, t) {
  const { url, end } = await serveHttp(t, wiki);
  return { ...(await sdkTerms(new SdkClient({ name: 'sdk', version: '1' }), new SdkTransport(new URL(url)))), end };
}

async function connectClient(wiki, t, mode) {
  const { url, end } = await serveHttp(t, wiki);
  const client = new Client({ name: 'client', version: '1' }, { versionNegotiation: { mode } });
  return { ...(await clientTerms(client, new StreamableHTTPClientTransport(new URL(url)))), end };
}

testSessions('sdk over HTTP', connectSdk);
testSessions('client over HTTP with initialize', (wiki, t) => connectClient(wiki, t, 'legacy'));
testSessions('client over HTTP without initialize', (wiki, t) => connectClient(wiki, t, 'auto'));

const STATUS = { name: 'wiki_status', arguments: {} };
const NEWEST_SESSION = '2025-11-25';

test('http: a session ends when its client says so, and another goes on', async (t) => {
  const { url, end } = await serveHttp(t, makeWiki(t));
  const [one, other] = [await beginSession(url, NEWEST_SESSION), await beginSession(url, NEWEST_SESSION)];
  assert.notEqual(one['mcp-session-id'], other['mcp-session-id']);
  assert.equal((await fetch(url, { method: 'DELETE', headers: one })).status, 204);
  assert.equal((await post(url, { id: 1, method: 'tools/call', params: STATUS }, one)).status, 404);
  assert.equal((await fetch(url, { method: 'DELETE', headers: one })).status, 404);
  assert.equal((await post(url, { id: 1, method: 'tools/call', params: STATUS }, other)).status, 200);
  await end();
});

test('http: a client that lost its connection reads on after the last event that it saw', async (t) => {
  const wiki = makeWiki(t);
  wiki.save('alpha', pageAbout('alpha'));
  const { url, end } = await serveHttp(t, wiki);
  const session = await beginSession(url, NEWEST_SESSION);
  const release = await holdWriteLock(wiki);
  const abort = new AbortController();
  const params = {
    name: 'save_page',
    arguments: { page_id: 'alpha', content: pageAbout('alpha', 2, 'second') },
    _meta: { progressToken: 'p' },
  };
  const call = await fetch(url, {
    method: 'POST',
    headers: { ...HEADERS, ...session },
    body: JSON.stringify({ jsonrpc: '2.0', id: 7, method: 'tools/call', params }),
    signal: abort.signal,
  });
  assert.equal(call.headers.get('content-type'), 'text/event-stream');
  let seen;
  for await (const event of events(call)) {
    seen ??= event;
    if (event.data?.includes('waiting for the write lock')) break;
  }
  assert.ok(seen.id && !seen.data, 'the first event has no data, so that there is an id from the start');
  abort.abort();
  await release();
  const again = await fetch(url, {
    headers: { accept: 'text/event-stream', ...session, 'last-event-id': seen.id },
  });
  assert.equal(again.status, 200);
  const messages = [];
  for await (const event of events(again)) messages.push(JSON.parse(event.data));
  assert.ok(messages.filter((each) => each.method === 'notifications/progress').length >= 3, 'from the start');
  const answer = messages.at(-1);
  assert.equal(answer.id, 7);
  assert.ok(answer.result.structuredContent.saved, 'the save went on without its client');
  const nowhere = await fetch(url, {
    headers: { accept: 'text/event-stream', ...session, 'last-event-id': '99-1' },
  });
  assert.equal(nowhere.status, 400);
  await end();
});

test('http: what stands alone is cancelled when its client goes', async (t) => {
  const wiki = makeWiki(t);
  wiki.save('alpha', pageAbout('alpha'));
  const before = wiki.page('alpha');
  const { url, end } = await serveHttp(t, wiki);
  const release = await holdWriteLock(wiki);
  const abort = new AbortController();
  const params = {
    name: 'save_page',
    arguments: { page_id: 'alpha', content: pageAbout('alpha', 2, 'second') },
    _meta: { ...metaOf(LATEST), progressToken: 'p' },
  };
  const headers = { 'mcp-protocol-version': LATEST, 'mcp-method': 'tools/call', 'mcp-name': 'save_page' };
  const call = await fetch(url, {
    method: 'POST',
    headers: { ...HEADERS, ...headers },
    body: JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'tools/call', params }),
    signal: abort.signal,
  });
  for await (const event of events(call)) if (event.data.includes('lock')) break;
  abort.abort();
  const metrics = async () => (await fetch(url.replace('/mcp', '/metrics'))).text();
  while (!(await metrics()).includes('ossilar_saves_total{outcome="cancelled"} 1'));
  await release();
  assert.equal(wiki.page('alpha'), before);
  await end();
});

test('http: headers that disagree with the body are refused', async (t) => {
  const { url, end } = await serveHttp(t, makeWiki(t));
  const right = { 'mcp-protocol-version': LATEST, 'mcp-method': 'tools/call', 'mcp-name': 'wiki_status' };
  const message = { id: 5, method: 'tools/call', params: { ...STATUS, _meta: metaOf(LATEST) } };
  const rows = [
    ['all agree', {}, 200],
    ['the name in base64', { 'mcp-name': `=?base64?${btoa('wiki_status')}?=` }, 200],
    ['another revision', { 'mcp-protocol-version': NEWEST_SESSION }, 400, -32020],
    ['another method', { 'mcp-method': 'tools/list' }, 400, -32020],
    ['another name', { 'mcp-name': 'save_page' }, 400, -32020],
    ['no name', { 'mcp-name': '' }, 400, -32020],
  ];
  for (const [why, wrong, status, code] of rows) {
    const response = await post(url, message, { ...right, ...wrong });
    assert.equal(response.status, status, why);
    const answer = await response.json();
    assert.equal(answer.id, 5, why);
    assert.equal(answer.error?.code, code, why);
  }
  const unknown = { id: 6, method: 'no/such', params: { _meta: metaOf(LATEST) } };
  const missing = await post(url, unknown, { 'mcp-protocol-version': LATEST, 'mcp-method': 'no/such' });
  assert.deepEqual([missing.status, (await missing.json()).error.code], [404, -32601]);
  await end();
});

test('http: a token that is asked for is needed for everything but /healthz', async (t) => {
  const wiki = makeWiki(t);
  const file = join(wiki.root, 'token');
  writeFileSync(file, 'a-token-of-some-length\n', { mode: 0o600 });
  const { url, end } = await serveHttp(t, wiki, '--token-file', file);
  const at = (path, headers = {}) => fetch(url.replace('/mcp', path), { headers });
  for (const path of ['/mcp', '/metrics', '/', '/nothing']) {
    for (const authorization of [undefined, 'Bearer wrong', 'Basic YTpi', 'a-token-of-some-length']) {
      const refused = await at(path, authorization ? { authorization } : {});
      assert.equal(refused.status, 401, `${path} ${authorization}`);
      assert.match((await refused.json()).error.message, /--token-file/);
      assert.match(refused.headers.get('www-authenticate'), /^Bearer/);
    }
  }
  assert.equal(await (await at('/healthz')).text(), 'ok\n');
  const authorization = { authorization: 'Bearer a-token-of-some-length' };
  await beginSession(url, NEWEST_SESSION, authorization);
  assert.match(await (await at('/metrics', authorization)).text(), /^ossilar_sessions 1$/m);
  await end();
  chmodSync(file, 0o644);
  await assert.rejects(serveHttp(t, wiki, '--token-file', file), /chmod 600/);
  await assert.rejects(serveHttp(t, wiki, '--http', '0.0.0.0:0'), /--token-file/);
});

test('http: metrics count saves, waits and searches', async (t) => {
  const wiki = makeWiki(t);
  const { url, end } = await serveHttp(t, wiki);
  const session = await beginSession(url, NEWEST_SESSION);
  const call = (name, args) =>
    post(url, { id: name, method: 'tools/call', params: { name, arguments: args } }, session).then((r) => r.text());
  await call('save_page', { page_id: 'alpha', content: pageAbout('alpha') });
  await call('save_page', { page_id: 'alpha', content: 'nothing cited' });
  await call('search_wiki', { query: 'alpha' });
  const text = await (await fetch(url.replace('/mcp', '/metrics'))).text();
  for (const line of [
    'ossilar_saves_total{outcome="saved"} 1',
    'ossilar_saves_total{outcome="refused"} 1',
    'ossilar_lock_wait_seconds_count 1',
    'ossilar_lock_hold_seconds_count 1',
    'ossilar_drafts_discarded_total 0',
    'ossilar_search_seconds_count 1',
    'ossilar_sessions 1',
  ])
    assert.ok(text.split('\n').includes(line), `${line} is in\n${text}`);
  await end();
});

test('http: the end waits for a save that is under way, and answers it', async (t) => {
  const wiki = makeWiki(t);
  const { url, end } = await serveHttp(t, wiki);
  const session = await beginSession(url, NEWEST_SESSION);
  const release = await holdWriteLock(wiki);
  const params = {
    name: 'save_page',
    arguments: { page_id: 'alpha', content: pageAbout('alpha') },
    _meta: { progressToken: 'p' },
  };
  const call = await post(url, { id: 1, method: 'tools/call', params }, session);
  const messages = [];
  let ended;
  for await (const event of events(call)) {
    if (!event.data) continue;
    messages.push(JSON.parse(event.data));
    if (!ended && event.data.includes('waiting for the write lock')) {
      ended = end();
      await release();
    }
  }
  assert.ok(messages.at(-1).result.structuredContent.saved);
  await ended;
});

test('http: sessions that save sections of one page at once lose nothing, and the history names each', async (t) => {
  const wiki = makeWiki(t);
  wiki.save('alpha', pageAbout('alpha', 4));
  const { url, end } = await serveHttp(t, wiki);
  const save = async (session, writer, round) => {
    const content = sectionText('alpha', writer, `round ${round}`);
    const args = { page_id: 'alpha', section: `Section ${writer}`, content };
    const answer = await post(
      url,
      { id: round, method: 'tools/call', params: { name: 'save_page', arguments: args } },
      session,
    );
    assert.ok((await answer.json()).result.structuredContent.saved, `${writer} ${round}`);
  };
  const write = async (writer) => {
    const session = await beginSession(url, NEWEST_SESSION);
    for (const round of numbers(4)) await save(session, writer, round);
    return session;
  };
  const [session] = await Promise.all(numbers(4).map(write));
  for (const writer of numbers(4)) assert.ok(wiki.page('alpha').includes(sectionText('alpha', writer, 'round 3')));
  const params = { name: 'page_history', arguments: { page_id: 'alpha' } };
  const { result } = await (await post(url, { id: 'log', method: 'tools/call', params }, session)).json();
  const saves = result.structuredContent.versions.filter((each) => each.client === 'plain');
  assert.equal(saves.length, 16, 'each acknowledged save is a version of its own');
  await end();
});
