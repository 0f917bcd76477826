import { describe, expect, it } from 'vitest';
import { textOf } from '../../i18n';
import { AREAS } from '../../areas';
import { indexAreas } from '../../frame/areaIndex';
import { favoriteQuery, removalQuestion as questionOf, removalText as textOf2, sameFavorite, type Favorite, type FavoriteType } from './favorites';
import { favoriteTexts } from './texts';
import { resourceInfo as infoOf } from './useFavorite';

// The families' favourites as the listed areas give them.
const index = indexAreas(AREAS);
const favoritesOf = (type: string | undefined) => index.pagesOf(type)?.family.favorites;
const removalText = (family: string | undefined, type: FavoriteType) => textOf2(favoritesOf(family), type);
const removalQuestion = (family: string | undefined) => questionOf(favoritesOf(family));
const resourceInfo = (f: Favorite) => infoOf(f, favoritesOf(f.brokerType)?.info);

const t = textOf(favoriteTexts);

describe('favourites', () => {
  it('travel with type and name always and the other fields only when set', () => {
    expect(favoriteQuery({ type: 'TOPIC', resourceName: 'orders', brokerName: 'main', brokerType: 'KAFKA', resourcePath: '' })).toEqual({
      type: 'TOPIC', resourceName: 'orders', brokerName: 'main', brokerType: 'KAFKA',
    });
    expect(favoriteQuery({ type: 'COLLECTION', resourceName: '' })).toEqual({ type: 'COLLECTION', resourceName: '' });
  });
  it('are the same when all five fields are', () => {
    const f: Favorite = { type: 'GROUP', resourceName: 'g', brokerName: 'r', brokerType: 'REDIS', resourcePath: 'stream-a' };
    expect(sameFavorite(f, { ...f })).toBe(true);
    expect(sameFavorite(f, { ...f, resourcePath: 'stream-b' })).toBe(false);
    expect(sameFavorite({ type: 'TOPIC', resourceName: 'x' }, { type: 'TOPIC', resourceName: 'x', resourcePath: '' })).toBe(true);
  });
  it.each([
    ['KAFKA', 'TOPIC', 'Топик удален из избранного'],
    ['ARTEMIS', 'ADDRESS', 'Адрес удален из избранного'],
    ['ARTEMIS', 'QUEUE', 'Очередь удалена из избранного'],
    ['RABBITMQ', 'QUEUE', 'Очередь удалена из избранного'],
    ['REDIS', 'STREAM', 'Поток удален из избранного'],
    ['REDIS', 'GROUP', 'Группа удалена из избранного'],
    ['TARANTOOL', 'SPACE', 'Пространство удалено из избранного'],
    ['TARANTOOL', 'QUEUE', 'Очередь удалена из избранного'],
    ['NATS', 'STREAM', 'Поток удален из избранного'],
    [undefined, 'COLLECTION', 'Коллекция удалена из избранного'],
  ] as const)('removing a %s %s says %s', (family, type, text) => {
    expect(t(removalText(family, type as FavoriteType)!)).toBe(text);
  });
  it('has no removal text for a resource no screen stars', () => {
    expect(removalText('KAFKA', 'QUEUE')).toBeUndefined();
  });
  it.each([
    ['ARTEMIS', 'Вы уверены, что хотите удалить очередь q1 из избранного?'],
    ['RABBITMQ', 'Вы уверены, что хотите удалить очередь q1 из избранного?'],
    ['TARANTOOL', 'Вы уверены, что хотите удалить очередь q1 из избранного?'],
    ['REDIS', 'Вы уверены, что хотите удалить поток q1 из избранного?'],
    ['NATS', 'Вы уверены, что хотите удалить поток q1 из избранного?'],
    ['KAFKA', 'Вы уверены, что хотите удалить топик q1 из избранного?'],
    [undefined, 'Вы уверены, что хотите удалить топик q1 из избранного?'],
  ])('removal question for %s', (family, text) => {
    expect(t(removalQuestion(family), { resourceName: 'q1' })).toBe(text);
  });
  it.each([
    [{ type: 'QUEUE', resourceName: 'q', brokerName: 'a', brokerType: 'ARTEMIS' }, { brokerName: 'a', isQueue: true, queueName: 'q', isArtemis: true }],
    [{ type: 'ADDRESS', resourceName: 'ad', brokerName: 'a', brokerType: 'ARTEMIS' }, { brokerName: 'a', isAddress: true, isArtemis: true, addressName: 'ad' }],
    [{ type: 'STREAM', resourceName: 's', brokerName: 'r', brokerType: 'REDIS' }, { brokerName: 'r', isStream: true, streamName: 's', isRedis: true }],
    [{ type: 'TOPIC', resourceName: 't', brokerName: 'k', brokerType: 'KAFKA' }, { brokerName: 'k', isTopic: true, isKafka: true }],
  ] as const)('resource of %j', (f, info) => {
    expect(resourceInfo(f as Favorite)).toEqual(info);
  });
});
