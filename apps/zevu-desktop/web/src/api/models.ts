// The interface's records by their names in the interface description
// (`Model<'NatsStreamDto'>`): the generated types, never copies of them.
import type { components } from './gen/schema';

export type Model<N extends keyof components['schemas']> = components['schemas'][N];

/** A broker family's type, as the registration and the broker area know it (each family's area names its own). */
export type BrokerFamily = Model<'BrokerType'>;
