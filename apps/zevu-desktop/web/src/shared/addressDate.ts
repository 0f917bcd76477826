// Filter dates as the list pages keep them in their address
// ("dd-MM-yyyy HH:mm:ss"), read and written in local time.
import dayjs from 'dayjs';
import customParseFormat from 'dayjs/plugin/customParseFormat';

dayjs.extend(customParseFormat);

/** Filter dates as the page address holds them, read as local time. */
export const ADDRESS_DATE = 'DD-MM-YYYY HH:mm:ss';
export function addressDate(text: string | null): Date | undefined {
  if (!text) return undefined;
  const d = dayjs(text, ADDRESS_DATE, true);
  return d.isValid() ? d.toDate() : undefined;
}
export const toAddressDate = (d: Date) => dayjs(d).format(ADDRESS_DATE);
