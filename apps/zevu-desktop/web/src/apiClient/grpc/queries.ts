// The gRPC panel's reads.
import { useQuery } from '@tanstack/react-query';
import { getGrpcMethods, getGrpcProto, type GetGrpcMethodsParams } from '../../api/gen/operations';
import { withBackendText } from '../api';
import { apiClientKeys } from '../keys';

/** The methods a stored .proto source or a server's reflection offers; none asked without a source. */
export function useGrpcMethods(source: GetGrpcMethodsParams | null) {
  return useQuery({
    queryKey: apiClientKeys.grpcMethods(source),
    queryFn: () => withBackendText(getGrpcMethods(source ?? {})),
    enabled: source !== null,
    retry: false,
    staleTime: 30_000,
  });
}

/** The text of a stored .proto source, read once. */
export function useStoredProto(id: number | undefined, enabled: boolean) {
  return useQuery({
    queryKey: apiClientKeys.grpcProto(id ?? 0),
    queryFn: async () => (await withBackendText(getGrpcProto({ id: id ?? 0 }))).text(),
    enabled: enabled && id !== undefined,
    staleTime: Infinity,
  });
}
