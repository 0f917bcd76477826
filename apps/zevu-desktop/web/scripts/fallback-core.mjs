// The few operations the frame calls at start, described by hand. The build
// uses this only when api/core.yaml is not in the checkout, so that the pages
// still build; the full description replaces it as soon as it is there.
const json = (schema) => ({ content: { 'application/json': { schema } } });
const ok = (schema) => ({ responses: { 200: { description: 'OK', ...json(schema) } } });
const ref = (name) => ({ $ref: `#/components/schemas/${name}` });
const get = (operationId, schema, extra = {}) => ({ get: { operationId, ...extra, ...ok(schema) } });

export default {
  openapi: '3.0.3',
  info: { title: 'zevu core (frame subset)', version: '0' },
  paths: {
    '/core/user/settings/theme': get('GetTheme', {
      type: 'object', properties: { theme: { type: 'string', enum: ['LIGHT', 'DARK', 'SYSTEM'] } },
    }),
    '/core/user/settings/lang': get('GetLang', {
      type: 'object', properties: { lang: { type: 'string', enum: ['RU', 'EN', 'SYSTEM'] } },
    }),
    '/core/user/settings/search': get('GetSearchSettings', ref('UserSearchSettings')),
    '/core/user/settings/lock': get('GetLockStatus', {
      type: 'object', properties: { response: { type: 'boolean' } },
    }),
    '/core/user/settings/table': get('GetTableSettings', { type: 'array', items: ref('Table') }),
    '/core/user/settings': {
      put: {
        operationId: 'UpdateSettings',
        requestBody: { required: true, ...json(ref('UserSettings')) },
        ...ok(ref('UserSettings')),
      },
    },
    '/core/info': get('GetApplicationInfo', {
      type: 'object',
      properties: { version: { type: 'string' }, released: { type: 'string', format: 'date-time' } },
    }),
    '/core/user': get('GetProfile', ref('ShortProfileDto')),
    '/core/notifications/unread': get('GetUnreadNotifications', { type: 'array', items: ref('NotificationDto') }),
    '/core/brokers': get('GetBrokers', { type: 'array', items: ref('BrokerStatistic') }),
    '/core/favorites': get('GetFavorites', { type: 'array', items: ref('Favorite') }),
    '/core/templates': get('GetAllTemplateHeaders', { type: 'array', items: { type: 'object', additionalProperties: true } }),
    '/core/groups': get('GetUserGroups', { type: 'array', items: ref('UserGroupDto') }, {
      parameters: [
        { name: 'search', in: 'query', schema: { type: 'string' } },
        { name: 'brokers', in: 'query', schema: { type: 'array', items: { type: 'integer', format: 'int64' } } },
        { name: 'users', in: 'query', schema: { type: 'array', items: { type: 'integer', format: 'int64' } } },
      ],
    }),
  },
  components: {
    schemas: {
      UserSearchSettings: {
        type: 'object',
        properties: {
          searchDepth: { type: 'integer' },
          onlyFavorites: { type: 'boolean' },
          kafkaSearchSettings: { type: 'object', additionalProperties: true },
          artemisSearchSettings: { type: 'object', additionalProperties: true },
          rabbitSearchSettings: { type: 'object', additionalProperties: true },
          natsSearchSettings: { type: 'object', additionalProperties: true },
          redisSearchSettings: { type: 'object', additionalProperties: true },
        },
      },
      TableColumn: {
        type: 'object',
        properties: { name: { type: 'string' }, width: { type: 'number' }, visible: { type: 'boolean' } },
      },
      Table: {
        type: 'object',
        properties: { type: { type: 'string' }, columns: { type: 'array', items: ref('TableColumn') } },
      },
      UserSettings: {
        type: 'object',
        properties: {
          theme: { type: 'string', enum: ['LIGHT', 'DARK', 'SYSTEM'] },
          lang: { type: 'string', enum: ['RU', 'EN', 'SYSTEM'] },
          lock: { type: 'boolean' },
          searchSettings: ref('UserSearchSettings'),
          tableSettings: { type: 'array', items: ref('Table') },
          brokersOrder: { type: 'array', items: { type: 'string' } },
          showReleaseNotesFrom: { type: 'string', nullable: true },
        },
      },
      ShortProfileDto: {
        type: 'object',
        properties: {
          id: { type: 'integer', format: 'int64' }, login: { type: 'string' }, name: { type: 'string' },
          surname: { type: 'string' }, role: { type: 'string' }, avatar: { type: 'string' },
        },
      },
      NotificationDto: {
        type: 'object',
        properties: {
          id: { type: 'integer', format: 'int64' }, sender: { type: 'string' },
          sentDate: { type: 'string', format: 'date-time' }, unread: { type: 'boolean' },
          type: { type: 'string' }, subType: { type: 'string' },
          messageArgs: { type: 'object', additionalProperties: { type: 'string' } },
        },
      },
      BrokerStatistic: {
        type: 'object',
        properties: {
          id: { type: 'integer', format: 'int64' }, name: { type: 'string' }, type: { type: 'string' },
          enabled: { type: 'boolean' }, verified: { type: 'boolean' }, lastError: { type: 'string' },
          warnings: { type: 'object', additionalProperties: { type: 'array', items: { type: 'string' } } },
        },
        additionalProperties: true,
      },
      Favorite: {
        type: 'object',
        properties: {
          type: { type: 'string' }, resourceName: { type: 'string' }, brokerName: { type: 'string' },
          brokerType: { type: 'string' }, resourcePath: { type: 'string' },
        },
      },
      UserGroupDto: {
        type: 'object',
        properties: {
          id: { type: 'integer', format: 'int64' }, name: { type: 'string' },
          users: { type: 'array', items: ref('ShortProfileDto') },
          brokers: { type: 'array', items: { type: 'integer', format: 'int64' } },
          created: { type: 'string', format: 'date-time' }, updated: { type: 'string', format: 'date-time' },
        },
      },
    },
  },
};
