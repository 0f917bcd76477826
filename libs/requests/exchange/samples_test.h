// Exchange files shaped like those users bring: a Postman collection as
// Postman writes one, and a Petstore-style OpenAPI 3 document.
#pragma once

namespace zevu::requests::exchange::testing {

// The import test relies on irregular details here, so tidying them changes what is tested:
// X-Debug has "disable" but X-Old "disabled", the basic credentials list the password first, one
// form field has no type, Ping has a null request, Search has a URL without "raw", and Empty
// folder has no "item". The tests also use positions, three folders, seven requests and distinct
// names, so a new entry means updating those counts. Inside the raw literal a backslash reaches
// the JSON parser unchanged, and the text ends only at the closing parenthesis followed by json
// and a quote.
inline constexpr const char* kPostmanCollection = R"json({
  "info": {
    "_postman_id": "0f2b7c1e-6a59-4a7c-9b53-2f4c1f1f8d11",
    "name": "Shop API",
    "description": "Orders and users of the shop",
    "schema": "https://schema.getpostman.com/json/collection/v2.1.0/collection.json",
    "_exporter_id": "1234567"
  },
  "auth": {"type": "bearer", "bearer": [{"key": "token", "value": "{{collectionToken}}", "type": "string"}]},
  "variable": [{"key": "baseUrl", "value": "https://shop.test"}],
  "item": [
    {
      "name": "Orders",
      "description": {"content": "Everything about orders", "type": "text/plain"},
      "item": [
        {
          "name": "List orders",
          "event": [
            {"listen": "prerequest", "script": {"type": "text/javascript", "exec": ["pm.environment.set('t', Date.now());"]}},
            {"listen": "test", "script": {"type": "text/javascript", "exec": ["pm.test('ok', function () {", "  pm.response.to.have.status(200);", "});"]}}
          ],
          "request": {
            "method": "GET",
            "header": [
              {"key": "Accept", "value": "application/json"},
              {"key": "X-Debug", "value": "1", "disable": true},
              {"key": "X-Old", "value": "1", "disabled": true}
            ],
            "url": {"raw": "{{baseUrl}}/orders?page=1&size=20", "host": ["{{baseUrl}}"], "path": ["orders"],
                    "query": [{"key": "page", "value": "1"}, {"key": "size", "value": "20"}]}
          },
          "response": []
        },
        {
          "name": "Create order",
          "request": {
            "auth": {"type": "basic", "basic": [{"key": "password", "value": "hunter2", "type": "string"},
                                                {"key": "username", "value": "ann", "type": "string"}]},
            "method": "POST",
            "header": [{"key": "Content-Type", "value": "application/json"}],
            "body": {"mode": "raw", "raw": "{\n  \"item\": 7\n}", "options": {"raw": {"language": "json"}}},
            "url": "https://shop.test/orders"
          }
        },
        {
          "name": "Refunds",
          "item": [
            {
              "name": "Upload receipt",
              "request": {
                "method": "PUT",
                "body": {"mode": "formdata", "formdata": [
                  {"key": "note", "value": "torn", "type": "text"},
                  {"key": "scan", "type": "file", "src": "/home/ann/receipt.png"},
                  {"key": "untyped", "value": "u"}
                ]},
                "url": {"raw": "https://shop.test/refunds/1/receipt"}
              }
            }
          ]
        }
      ]
    },
    {
      "name": "Sign in",
      "request": {
        "auth": {"type": "awsv4", "awsv4": [{"key": "accessKey", "value": "AKIA1"}, {"key": "secretKey", "value": "s3"},
                                            {"key": "region", "value": "eu-west-1"}, {"key": "service", "value": "execute-api"},
                                            {"key": "sessionToken", "value": "tok"}]},
        "method": "POST",
        "body": {"mode": "urlencoded", "urlencoded": [{"key": "user", "value": "ann"}, {"key": "remember", "value": "1", "disabled": true}]},
        "url": "https://shop.test/login"
      }
    },
    {
      "name": "Upload avatar",
      "request": {"method": "POST", "body": {"mode": "file", "file": {"src": "/tmp/a.png", "content": "aGVsbG8="}},
                  "url": "https://shop.test/avatar"}
    },
    {"name": "Ping", "request": null},
    {"name": "Search", "request": {"auth": {"type": "apikey", "apikey": [{"key": "key", "value": "X-Key"}]},
                                   "method": "TRACE", "url": {"host": ["shop", "test"], "path": ["search"]}}},
    {"name": "Empty folder"}
  ]
})json";

// YAML gives meaning to indentation, so the text starts right after the opening parenthesis and
// its lines must not be re-indented to match the C++ code. Pet refers to itself through both
// parent and children, so following its references without a stop would never end. Other uneven
// spots are an XML body listed before the JSON one, a parameter declared on the path instead of
// the operation, operations lacking a summary or an operationId, parameters in query, header,
// cookie and path, an enum mixing 2.7 with 3, and a default x outside its enum of y.
inline constexpr const char* kPetstore = R"yaml(openapi: 3.0.1
info:
  title: Swagger Petstore
  description: A sample pet store
  version: 1.0.7
servers:
  - url: https://petstore.test/v2
tags:
  - name: pet
paths:
  /pet:
    post:
      tags: [pet]
      summary: Add a new pet to the store
      operationId: addPet
      requestBody:
        $ref: '#/components/requestBodies/Pet'
      responses:
        '405':
          description: Invalid input
    put:
      summary: Update an existing pet
      operationId: updatePet
      requestBody:
        content:
          application/xml:
            schema:
              $ref: '#/components/schemas/Pet'
          application/json:
            schema:
              $ref: '#/components/schemas/Pet'
      responses:
        '200':
          description: ok
  /pet/findByStatus:
    get:
      summary: Finds Pets by status
      operationId: findPetsByStatus
      parameters:
        - name: status
          in: query
          required: true
          schema:
            type: string
            enum: [available, pending, sold]
        - name: X-Request-Id
          in: header
          required: true
          description: tracing id
          schema:
            type: string
            format: uuid
        - name: X-Page
          in: header
          schema:
            type: integer
        - name: session
          in: cookie
          schema:
            type: string
      responses:
        '200':
          description: ok
  /pet/{petId}:
    parameters:
      - name: unused
        in: query
        schema:
          type: string
    get:
      operationId: getPetById
      parameters:
        - $ref: '#/components/parameters/PetId'
      responses:
        '200':
          description: ok
    delete:
      parameters:
        - name: petId
          in: path
          required: true
          schema:
            type: string
      responses:
        '200':
          description: ok
    trace:
      summary: Trace a pet
      responses:
        '200':
          description: ok
  /store/order:
    post:
      summary: Place an order
      requestBody:
        content:
          application/json:
            schema:
              type: object
              example: {"id": 1, "status": "placed"}
      responses:
        '200':
          description: ok
  /user/login:
    post:
      summary: Log in
      requestBody:
        content:
          text/plain:
            schema:
              type: string
      responses:
        '200':
          description: ok
components:
  parameters:
    PetId:
      name: petId
      in: path
      required: true
      schema:
        type: integer
        format: int64
  requestBodies:
    Pet:
      content:
        application/json:
          schema:
            $ref: '#/components/schemas/Pet'
  schemas:
    Category:
      type: object
      properties:
        id:
          type: integer
        name:
          type: string
    Pet:
      type: object
      required: [name]
      properties:
        id:
          type: integer
          format: int64
        name:
          type: string
          example: doggie
        category:
          $ref: '#/components/schemas/Category'
        status:
          type: string
          enum: [available, pending, sold]
        weight:
          type: number
          enum: [2.7, 3]
        kind:
          type: string
          default: x
          enum: [y]
        vaccinated:
          type: boolean
        homepage:
          type: string
          format: uri
        parent:
          $ref: '#/components/schemas/Pet'
        children:
          type: array
          items:
            $ref: '#/components/schemas/Pet'
)yaml";

}  // namespace zevu::requests::exchange::testing
