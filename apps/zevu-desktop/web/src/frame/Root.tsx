import { useMemo } from 'react';
import { RouterProvider } from 'react-router';
import { AREAS } from '../areas';
import { AreasProvider, indexAreas } from './areaIndex';
import { buildRoutes, createRouter } from './router';

export function Root() {
  const index = useMemo(() => indexAreas(AREAS), []);
  const router = useMemo(() => createRouter(buildRoutes(index)), [index]);
  return (
    <AreasProvider index={index}>
      <RouterProvider router={router} />
    </AreasProvider>
  );
}
