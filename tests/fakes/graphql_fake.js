// A small GraphQL server over Node's http, for the request workbench's
// tests: POST /graphql runs the body's query against the schema below; the
// resolvers see the request's headers. GET /_fake/log answers the bodies
// and authorization headers of the requests so far.
//
//   node graphql_fake.js --host 127.0.0.1 --port 0 --ready FILE
// writes "<host> <port>" to FILE once it listens.
'use strict';

const http = require('http');
const fs = require('fs');
const { graphql, buildSchema } = require('graphql');

const args = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];

const schema = buildSchema(`
  "A greeting and what the server was sent."
  type Query {
    hello(name: String): String
    whoami: String
    fail: String
    book(id: ID!): Book
  }
  type Mutation {
    addBook(title: String!): Book
  }
  type Book {
    id: ID!
    title: String
    "Kept for older clients."
    name: String @deprecated(reason: "use title")
  }
`);

const books = [{ id: '1', title: 'Dune' }];
const root = {
  hello: ({ name }) => `Hello, ${name || 'world'}!`,
  whoami: (_args, ctx) => ctx.headers.authorization || '',
  fail: () => { throw new Error('this field always fails'); },
  book: ({ id }) => books.find((b) => b.id === id) || null,
  addBook: ({ title }) => {
    const b = { id: String(books.length + 1), title };
    books.push(b);
    return b;
  },
};

const log = [];

const server = http.createServer((req, res) => {
  let body = '';
  req.on('data', (c) => { body += c; });
  req.on('end', async () => {
    if (req.method === 'GET' && req.url === '/_fake/log') {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(log));
      return;
    }
    log.push({ path: req.url, body, authorization: req.headers.authorization || null,
               contentType: req.headers['content-type'] || null });
    if (req.url === '/html') {
      res.writeHead(502, { 'Content-Type': 'text/html' });
      res.end('<html><body>Bad gateway</body></html>');
      return;
    }
    if (req.method !== 'POST' || req.url !== '/graphql') {
      res.writeHead(404, { 'Content-Type': 'application/json' });
      res.end('{"errors":[{"message":"not found"}]}');
      return;
    }
    let request;
    try {
      request = JSON.parse(body);
    } catch (e) {
      res.writeHead(400, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ errors: [{ message: 'body is no JSON: ' + e.message }] }));
      return;
    }
    const result = await graphql({
      schema, source: request.query || '', rootValue: root, contextValue: { headers: req.headers },
      variableValues: request.variables, operationName: request.operationName,
    });
    result.extensions = { served: 'zevu-fake' };
    res.writeHead(result.data === undefined ? 400 : 200, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify(result));
  });
});

server.listen(Number(args.port || 0), args.host || '127.0.0.1', () => {
  const a = server.address();
  fs.writeFileSync(args.ready + '.tmp', `${a.address} ${a.port}\n`);
  fs.renameSync(args.ready + '.tmp', args.ready);
});
process.on('SIGTERM', () => server.close(() => process.exit(0)));
