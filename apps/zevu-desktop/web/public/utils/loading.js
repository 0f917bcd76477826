// The splash page: a status line that changes every 5 seconds, the background
// animation, and the shell's version in the corner.
(function () {
  'use strict';
  var TEXTS = [
    'Подключаюсь к брокерам сообщений',
    'Инициализирую брокеров',
    'Проверяю доступность брокеров',
    'Настраиваю подключение к брокерам',
    'Синхронизируюсь с брокерами',
    'Подписываюсь на топики брокеров',
    'Проверяю очереди сообщений',
    'Инициализирую обработку сообщений',
    'Настраиваю маршрутизацию сообщений',
    'Проверяю соединение с брокерами',
    'Загружаю конфигурацию брокеров',
    'Инициализирую подписки на брокеров',
    'Проверяю статус брокеров сообщений',
    'Настраиваю каналы связи с брокерами',
    'Подключаюсь к очередям брокеров',
    'Инициализирую мониторинг брокеров',
    'Проверяю работоспособность брокеров',
    'Настраиваю обработчики сообщений',
    'Синхронизирую состояние брокеров',
    'Проверяю подключение к брокерам',
    'Инициализирую клиенты брокеров',
    'Настраиваю ретрансляцию сообщений',
    'Проверяю топики брокеров',
    'Инициализирую сервисы',
    'Проверяю подключения',
    'Настраиваю компоненты',
    'Запускаю процессы',
    'Проверяю конфигурацию',
    'Подключаюсь к базе данных',
    'Инициализирую логирование',
    'Загружаю зависимости',
    'Проверяю системные требования',
    'Настраиваю сетевые соединения',
    'Инициализирую кэш',
    'Загружаю модули',
    'Оптимизирую производительность',
    'Проверяю обновления',
    'Инициализирую API',
    'Настраиваю безопасность',
    'Проверяю работоспособность',
  ];
  var CHANGE_EVERY_MS = 5000;
  var FADE_MS = 250;
  var previous = -1;

  function pick() {
    var i;
    do {
      i = Math.floor(Math.random() * TEXTS.length);
    } while (i === previous);
    previous = i;
    return TEXTS[i];
  }

  function changeText() {
    var el = document.getElementById('loadingText');
    if (!el) return;
    el.classList.remove('show');
    setTimeout(function () {
      el.textContent = pick();
      el.classList.add('show');
    }, FADE_MS);
  }

  function startAnimation() {
    var player = window.lottie || window.bodymovin;
    var el = document.getElementById('loadingAnimation');
    if (!player || !el) return;
    try {
      player.loadAnimation({
        container: el,
        renderer: 'svg',
        loop: true,
        autoplay: true,
        path: './assets/loading-animation.json',
      });
    } catch (e) {
      // the background stays plain
    }
  }

  function showVersion() {
    var bridge = window.__ZEVU_SHELL__;
    if (!bridge || typeof bridge.invoke !== 'function') return;
    var el = document.getElementById('versionInfo');
    Promise.resolve()
      .then(function () {
        return bridge.invoke('get_app_version', {});
      })
      .then(function (version) {
        if (el) el.textContent = 'v' + version;
      })
      .catch(function (e) {
        console.error('Ошибка при получении версии:', e);
      });
  }

  function start() {
    changeText();
    setInterval(changeText, CHANGE_EVERY_MS);
    startAnimation();
    showVersion();
  }

  window.zevuSplash = { texts: TEXTS, pick: pick };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
