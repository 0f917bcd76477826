import { describe, expect, it } from 'vitest';
import { textOf } from '../i18n';
import { chooseComponentAuth, guessComponentAuth, mtlsStartsOn, switchProtocol, toggleMtls, type ComponentSecurity, type KafkaSecurity } from '../kafka/register/security';
import { oneLineConfig } from '../kafka/register';
import { AREAS } from '../areas';
import {
  brokerFormTexts, brokerProblems as problemsOf, editValues as editOf, maskJaas, MASK, newValues as newOf, submitBody as submitOf,
  type BrokerRecord, type FamilyRegistration,
} from '../shared/brokerForm';
import { filterByName, moveInOrder, orderBrokers, sortTiles } from './order';

const t = textOf(brokerFormTexts);

// Each listed family's part of the registration drawer, as the drawer loads them.
const registrations = new Map<unknown, FamilyRegistration>(
  await Promise.all(AREAS.flatMap((a) => (a.family ? [a.family.register().then((m) => [a.family!.type, m.default] as const)] : []))),
);
const of = (type: unknown) => registrations.get(type);
const newValues = (type: string) => newOf(of(type));
const editValues = (stored: BrokerRecord) => editOf(stored, of(stored.type));
const submitBody = (v: BrokerRecord, editing: boolean) => submitOf(v, editing, of(v.type));
const brokerProblems = (v: BrokerRecord, editing: boolean) => problemsOf(v, editing, of(v.type));
const infoRows = (b: BrokerRecord) => of(b.type)?.info(b) ?? [];

const SSL = {
  truststoreLocation: '/t.jks', truststorePassword: 'tp', mTls: true, keystoreLocation: '/k.jks', keystorePassword: 'kp',
  keyPassword: 'kk', endpointIdentificationAlgorithm: 'https', cipherSuites: ['TLS_AES_128_GCM_SHA256'], protocols: ['TLSv1.3'],
};
const SASL = { mechanismSasl: 'SCRAM-SHA-512', config: 'x required username="u" password="p";' };

describe('Kafka protocol switch', () => {
  const everything: KafkaSecurity = { protocol: 'SASL_SSL', ...SSL, ...SASL, protocolSsl: { ...SSL } };
  it.each([
    ['PLAINTEXT', []],
    ['SSL', Object.keys(SSL)],
    ['SASL_PLAINTEXT', Object.keys(SASL)],
    ['SASL_SSL', [...Object.keys(SASL), 'protocolSsl']],
  ] as const)('to %s keeps only %j beside the protocol', (to, kept) => {
    const out = switchProtocol(everything, to);
    expect(out.protocol).toBe(to);
    expect(Object.keys(out).filter((k) => k !== 'protocol').sort()).toEqual([...kept].sort());
  });
  it('keeps what the new protocol uses with its values', () => {
    expect(switchProtocol({ protocol: 'SSL', ...SSL }, 'SSL')).toEqual({ protocol: 'SSL', ...SSL });
    expect(switchProtocol({ protocol: 'SASL_PLAINTEXT', ...SASL }, 'SASL_SSL')).toEqual({ protocol: 'SASL_SSL', ...SASL });
  });
  it('a SASL protocol starts with the PLAIN mechanism when none is set', () => {
    expect(switchProtocol({ protocol: 'PLAINTEXT' }, 'SASL_PLAINTEXT').mechanismSasl).toBe('PLAIN');
    expect(switchProtocol({ protocol: 'SASL_SSL', mechanismSasl: 'GSSAPI' }, 'SASL_PLAINTEXT').mechanismSasl).toBe('GSSAPI');
  });
});

describe('mTLS switch', () => {
  it.each([
    [{ mTls: true }, true],
    [{ mTls: false, keystoreLocation: '/k' }, false],
    [{ keystoreLocation: '/k' }, true],
    [{ keystorePassword: 'p' }, true],
    [{ keystoreLocation: '   ' }, false],
    [{}, false],
  ])('%j starts %s', (block, on) => {
    expect(mtlsStartsOn(block)).toBe(on);
  });
  it('the component blocks read their own flag name', () => {
    expect(mtlsStartsOn({ mTLS: true }, 'mTLS')).toBe(true);
    expect(mtlsStartsOn({ mTls: true }, 'mTLS')).toBe(false);
  });
  it('off drops the keystore members; on puts empty texts into the unset ones only', () => {
    const block = { truststoreLocation: '/t', keystoreLocation: '/k', keystorePassword: 'kp', keyPassword: 'kk', mTls: true };
    expect(toggleMtls(block, false)).toEqual({ truststoreLocation: '/t', mTls: false });
    expect(toggleMtls({ truststoreLocation: '/t', keystoreLocation: '/k' }, true)).toEqual({
      truststoreLocation: '/t', keystoreLocation: '/k', keystorePassword: '', keyPassword: '', mTls: true,
    });
    expect(toggleMtls({ keystoreLocation: '/k' }, false, 'mTLS')).toEqual({ mTLS: false });
  });
});

describe('component security type', () => {
  it.each<[ComponentSecurity | undefined, string]>([
    [undefined, 'NO_AUTH'],
    [{ type: 'BEARER', username: 'u' }, 'BEARER'],
    [{ truststoreLocation: '/t', token: 'x' }, 'SSL'],
    [{ mTLS: true }, 'SSL'],
    [{ token: 'x', username: 'u' }, 'BEARER'],
    [{ password: 'p' }, 'BASIC'],
    [{ username: ' ' }, 'NO_AUTH'],
  ])('%j starts as %s', (security, type) => {
    expect(guessComponentAuth(security)).toBe(type);
  });
  it.each([
    ['NO_AUTH', { type: 'NO_AUTH' }],
    ['BASIC', { type: 'BASIC', username: 'u', password: 'p' }],
    ['BEARER', { type: 'BEARER', token: 't' }],
    ['SSL', { type: 'SSL', truststoreLocation: '/t', mTLS: true }],
  ] as const)('choosing %s drops the other types\u2019 members', (type, out) => {
    const all = { type: 'BASIC' as const, username: 'u', password: 'p', token: 't', truststoreLocation: '/t', mTLS: true };
    expect(chooseComponentAuth(all, type)).toEqual(out);
  });
});

const kafka = (security: KafkaSecurity, extra: BrokerRecord = {}): BrokerRecord => ({
  ...newValues('KAFKA'), name: 'main', bootstrapServers: 'h:9092', securityProperties: security, ...extra,
});

describe('the record a Kafka form sends', () => {
  it('only the common tab filled: no component blocks, no empties, no verified', () => {
    const body = submitBody({ ...kafka({ protocol: 'PLAINTEXT' }), verified: true, id: 7 }, false);
    expect(body).toEqual({ type: 'KAFKA', id: 7, name: 'main', bootstrapServers: 'h:9092', securityProperties: { protocol: 'PLAINTEXT' }, additionalProperties: [] });
  });
  it('SASL_SSL switched to PLAINTEXT sends no SASL member and no protocolSsl', () => {
    const stored = kafka({ protocol: 'SASL_SSL', ...SASL, truststoreLocation: '/t', truststorePassword: '' });
    const form = editValues(stored);
    const switched = { ...form, securityProperties: switchProtocol(form.securityProperties as KafkaSecurity, 'PLAINTEXT') };
    const body = submitBody(switched, true);
    expect(body.securityProperties).toEqual({ protocol: 'PLAINTEXT' });
    expect(JSON.stringify(body)).not.toMatch(/mechanismSasl|config|protocolSsl|truststore/);
  });
  it('SASL_SSL sends protocolSsl with protocol SSL and the same members beside the SASL ones', () => {
    const body = submitBody(kafka({ protocol: 'SASL_SSL', ...SASL, protocolSsl: { truststoreLocation: '/t', truststorePassword: 'tp', mTls: false } }), false);
    expect(body.securityProperties).toEqual({
      protocol: 'SASL_SSL', ...SASL, truststoreLocation: '/t', truststorePassword: 'tp', mTls: false,
      protocolSsl: { truststoreLocation: '/t', truststorePassword: 'tp', mTls: false, protocol: 'SSL' },
    });
  });
  it.each([
    [false, 'a required\n\n username="u"\r\n password="p";\n', 'a required\n\n username="u"\r\n password="p";\n'],
    [true, 'a required\n\n username="u"\r\n password="p";\n', 'a required  username="u"  password="p";'],
  ])('the JAAS text when editing=%s', (editing, typed, sent) => {
    const body = submitBody(kafka({ protocol: 'SASL_PLAINTEXT', mechanismSasl: 'PLAIN', config: typed }), editing);
    expect((body.securityProperties as KafkaSecurity).config).toBe(sent);
  });
  it('a component block with an address is sent; equal to its default it is not', () => {
    const body = submitBody(kafka({ protocol: 'PLAINTEXT' }, {
      schemaRegistryProperties: { url: 'http://sr:8081', security: { type: 'NO_AUTH' }, forceDelete: false },
      ksqlDbProperties: { url: '', security: { type: 'NO_AUTH' } },
    }), false);
    // Permanent deletion is always written, as false, with the block.
    expect(body.schemaRegistryProperties).toEqual({ url: 'http://sr:8081', security: { type: 'NO_AUTH' }, forceDelete: false });
    expect(body).not.toHaveProperty('ksqlDbProperties');
    expect(body).not.toHaveProperty('kafkaConnectProperties');
  });
  it.each([
    ['   one  ', 'one'],
    ['a\n\n\nb', 'a b'],
    ['a\r\nb\rc', 'a b c'],
  ])('one-line form of %j', (input, out) => {
    expect(oneLineConfig(input)).toBe(out);
  });
});

describe('the values an edit starts from', () => {
  it('fills each missing component block and reads SASL_SSL members into protocolSsl', () => {
    const v = editValues({
      type: 'KAFKA', id: 1, name: 'k', enabled: true, verified: true, lastError: 'x', bootstrapServers: 'h:1',
      securityProperties: { protocol: 'SASL_SSL', config: 'c', truststoreLocation: '/t', keystoreLocation: '/k' },
      ksqlDbProperties: { url: 'http://q', security: { token: 'secret' } },
    });
    expect(v).not.toHaveProperty('verified');
    expect(v.schemaRegistryProperties).toEqual({ url: '', security: { type: 'NO_AUTH' }, forceDelete: false });
    expect(v.kafkaConnectProperties).toEqual({ url: '', security: { type: 'NO_AUTH' } });
    expect(v.ksqlDbProperties).toEqual({ url: 'http://q', security: { token: 'secret', type: 'BEARER' } });
    expect(v.securityProperties).toEqual({
      protocol: 'SASL_SSL', config: 'c', mechanismSasl: 'PLAIN', protocolSsl: { truststoreLocation: '/t', keystoreLocation: '/k' },
    });
  });
  it('leaves the other families as stored', () => {
    expect(editValues({ type: 'REDIS', id: 2, name: 'r', url: 'redis://h:1', enabled: false })).toEqual({ type: 'REDIS', id: 2, name: 'r', url: 'redis://h:1' });
  });
});

describe('form checks', () => {
  const msgs = (v: object, editing = false) => brokerProblems(v as BrokerRecord, editing).map((p) => `${p.path.join('.')}: ${t(p.message)}`);
  it.each([
    ['a new Kafka broker with nothing typed', newValues('KAFKA'), ['name: Обязательное поле', 'bootstrapServers: Обязательное поле']],
    ['SSL without stores', kafka({ protocol: 'SSL' }), [
      'securityProperties.truststoreLocation: Truststore location обязателен',
      'securityProperties.truststorePassword: Truststore password обязателен',
    ]],
    ['SSL with mTLS on and a blank keystore', kafka({ protocol: 'SSL', truststoreLocation: '/t', truststorePassword: 'p', mTls: true, keystoreLocation: ' ' }), [
      'securityProperties.keystoreLocation: Keystore location обязателен при использовании mTLS',
      'securityProperties.keystorePassword: Keystore password обязателен при использовании mTLS',
    ]],
    ['SASL_SSL checks the protocolSsl stores and the mechanism', kafka({ protocol: 'SASL_SSL', protocolSsl: { truststoreLocation: '/t' } }), [
      'securityProperties.mechanismSasl: SASL механизм обязателен',
      'securityProperties.protocolSsl.truststorePassword: Truststore password обязателен',
    ]],
    ['component blocks by their type', kafka({ protocol: 'PLAINTEXT' }, {
      schemaRegistryProperties: { url: 'u', security: { type: 'BASIC' }, headers: [{ key: 'X-A', value: '' }] },
      ksqlDbProperties: { security: { type: 'BEARER' } },
    }), [
      'schemaRegistryProperties.security.username: Имя пользователя обязательно',
      'schemaRegistryProperties.security.password: Пароль обязателен',
      'schemaRegistryProperties.headers.0.value: Обязательное поле',
      'ksqlDbProperties.security.token: Токен обязателен',
    ]],
    ['a Tarantool broker needs its credentials', { type: 'TARANTOOL', name: 'n', url: 'h:1', username: '', password: '' }, [
      'username: Обязательное поле', 'password: Обязательное поле',
    ]],
    ['a RabbitMQ broker with a bad port and management address', { type: 'RABBITMQ', name: 'n', host: 'h', port: 70000, vhost: '/', managementPluginUrl: 'h:15672' }, [
      'port: Порт — целое число от 1 до 65535', 'managementPluginUrl: Адрес должен начинаться с http:// или https://',
    ]],
    ['etcd with provided certificates needs the certificate', { type: 'ETCD', name: 'e', host: 'h', timeout: 'PT5S', securityProperties: { type: 'PROVIDED' } }, [
      'securityProperties.certificate: Обязательное поле',
    ]],
    ['a blank name counts as none', { type: 'REDIS', name: '   ', url: 'redis://h' }, ['name: Обязательное поле']],
  ])('%s', (_what, v, out) => {
    expect(msgs(v)).toEqual(out);
  });
  it('when editing a blank secret keeps the stored one and passes', () => {
    expect(msgs({ type: 'TARANTOOL', name: 'n', url: 'h:1', username: 'u', password: '' }, true)).toEqual([]);
    expect(msgs(kafka({ protocol: 'SSL', truststoreLocation: '/t', truststorePassword: '' }), true)).toEqual([]);
    // A location is no secret: it is still required.
    expect(msgs(kafka({ protocol: 'SSL', truststorePassword: '' }), true)).toEqual(['securityProperties.truststoreLocation: Truststore location обязателен']);
  });
});

describe('broker order', () => {
  const b = (...names: string[]) => names.map((name) => ({ name }));
  it.each([
    [b('a', 'b', 'c'), ['c', 'a'], ['c', 'a', 'b']],
    [b('a', 'b', 'c'), [], ['a', 'b', 'c']],
    [b('a', 'b'), ['gone', 'b', 'b'], ['b', 'a']],
    [b('x', 'y', 'z'), ['z', 'y', 'x'], ['z', 'y', 'x']],
  ])('%j ordered by %j', (brokers, order, out) => {
    expect(orderBrokers(brokers, order).map((x) => x.name)).toEqual(out);
  });
  it.each([
    [['a', 'b', 'c', 'd'], 'd', 'b', ['a', 'd', 'b', 'c']],
    [['a', 'b', 'c', 'd'], 'a', 'c', ['b', 'c', 'a', 'd']],
    [['a', 'b', 'c'], 'b', 'b', null],
    [['a', 'b', 'c'], 'b', null, null],
    [['a', 'b', 'c'], 'b', 'nope', null],
  ])('%j: %s dropped on %s', (names, active, over, out) => {
    expect(moveInOrder(names, active, over)).toEqual(out);
  });
  it('a drag in a filtered list moves the broker within the whole order', () => {
    const all = b('orders-a', 'billing', 'orders-b', 'audit', 'orders-c');
    const shown = filterByName(all, 'ORDERS');
    expect(shown.map((x) => x.name)).toEqual(['orders-a', 'orders-b', 'orders-c']);
    // orders-c dropped on orders-a: it takes orders-a's place in the whole list.
    expect(moveInOrder(all.map((x) => x.name), 'orders-c', 'orders-a')).toEqual(['orders-c', 'orders-a', 'billing', 'orders-b', 'audit']);
  });
  it('tiles are in name order, then by type', () => {
    const tiles = sortTiles([{ name: 'b', type: 'REDIS' }, { name: 'a', type: 'NATS' }, { name: 'b', type: 'KAFKA' }]);
    expect(tiles.map((x) => `${x.name}/${x.type}`)).toEqual(['a/NATS', 'b/KAFKA', 'b/REDIS']);
  });
});

describe('information popover', () => {
  const rows = (b: BrokerRecord) => infoRows(b).map((r) => `${t(r.label)}=${r.value}`);
  it('never shows a JAAS password, however it is quoted', () => {
    expect(maskJaas('m required username="u" password="s3cret";')).toBe(`m required username="u" password="${MASK}";`);
    expect(maskJaas("m required password='x y' token=abc;")).toBe(`m required password="${MASK}" token="${MASK}";`);
    expect(maskJaas('m required PASSWORD = "p"')).toBe(`m required PASSWORD = "${MASK}"`);
  });
  it.each([
    ['Kafka SSL', { type: 'KAFKA', bootstrapServers: 'h:1', securityProperties: { protocol: 'SSL', keystoreLocation: '/k', keystorePassword: 'kp', truststoreLocation: '/t', endpointIdentificationAlgorithm: 'https' } }, [
      'Bootstrap servers=h:1', 'Протокол безопасности=SSL', 'Keystore location=/k', `Keystore password=${MASK}`, 'Truststore location=/t',
      `Truststore password=${MASK}`, 'Endpoint identification algorithm=https',
    ]],
    ['Kafka SASL_SSL', { type: 'KAFKA', securityProperties: { protocol: 'SASL_SSL', mechanismSasl: 'PLAIN', config: 'x password="p";', protocolSsl: { truststoreLocation: '/t' } } }, [
      'Протокол безопасности=SASL_SSL', 'SASL Механизм=PLAIN', `SASL Конфигурация=x password="${MASK}";`, 'Truststore location=/t', `Truststore password=${MASK}`,
    ]],
    ['Redis', { type: 'REDIS', url: 'redis://u:pw@h:6379', username: 'u' }, [`URL=redis://u:${MASK}@h:6379`, 'Имя пользователя=u', `Пароль=${MASK}`]],
    ['RabbitMQ', { type: 'RABBITMQ', scheme: 'amqps', host: 'h', port: 5671, vhost: '/' }, ['Адрес=amqps://h:5671', 'vhost=/', `Пароль=${MASK}`]],
    ['etcd', { type: 'ETCD', host: 'http://h:2379' }, ['Хост=http://h:2379']],
    ['etcd without a host', { type: 'ETCD' }, []],
  ])('%s', (_what, broker, out) => {
    const got = rows(broker as BrokerRecord);
    expect(got).toEqual(out);
    expect(got.join(' ')).not.toMatch(/kp|pw@|"p"/);
  });
});
