import { useMemo } from 'react';
import { RouterProvider } from 'react-router';
import { AREAS } from '../areas';
import { AddressNowProvider } from '../shared/addressNow';
import { AreasProvider, indexAreas } from './areaIndex';
import { buildRoutes, createRouter } from './router';

export function Root() {
  const index = useMemo(() => indexAreas(AREAS), []);
  const router = useMemo(() => createRouter(buildRoutes(index)), [index]);
  return (
    <AreasProvider index={index}>
      <AddressNowProvider router={router}>
        <RouterProvider router={router} />
      </AddressNowProvider>
    </AreasProvider>
  );
}
