// The describer's Russian table registers itself with the describer when loaded.
declare module 'cronstrue/locales/ru';
