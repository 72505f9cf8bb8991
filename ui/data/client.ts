// The remote-data client some pages still call. It is inert: nothing is sent anywhere, and
// every call answers "no data, no error".

export interface ClientAnswer<T> {
  data: T;
  error: null;
}

const none = <T>(data: T): Promise<ClientAnswer<T>> => Promise.resolve({ data, error: null });

type ChainMethod =
  | 'select' | 'insert' | 'update' | 'upsert' | 'delete'
  | 'eq' | 'neq' | 'gt' | 'gte' | 'lt' | 'lte' | 'like' | 'ilike' | 'is' | 'in'
  | 'match' | 'filter' | 'or' | 'not' | 'contains' | 'order' | 'limit' | 'range';

export type QueryChain = PromiseLike<ClientAnswer<unknown[]>> & {
  [M in ChainMethod]: (...args: unknown[]) => QueryChain;
} & {
  single(): Promise<ClientAnswer<null>>;
  maybeSingle(): Promise<ClientAnswer<null>>;
};

// A query chain accepts any call (select, filters, ordering) and, awaited, yields an empty
// list; ended with `single` or `maybeSingle` it yields nothing.
function query(): QueryChain {
  const chain: unknown = new Proxy(function () {}, {
    get(_target, member) {
      if (member === 'then') {
        const result = none<unknown[]>([]);
        return result.then.bind(result);
      }
      if (member === 'single' || member === 'maybeSingle') return () => none(null);
      return () => chain;
    },
  });
  return chain as QueryChain;
}

export function createClient() {
  return {
    from: (_table: string) => query(),
    rpc: (_name: string, _args?: unknown) => none(null),
    functions: { invoke: (_name: string, _options?: unknown) => none(null) },
    auth: {
      getUser: () => none({ user: null }),
      signOut: () => Promise.resolve({ error: null }),
    },
  };
}
