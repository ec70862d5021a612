// The launcher page as the publisher serves it: it talks to the launcher only
// through window.cefQuery (requests) and window.onNativeMessage (notifications).
(function () {
  'use strict';

  // The page asks for the library, download and uninstall status only while
  // something changes them: a download or an uninstall runs, a game runs, a
  // download is being prepared, or the downloads view is open. A few more polls
  // follow the end of the last of them, so the final state is seen.
  var POLL_MS = 1000;
  var IDLE_POLLS_BEFORE_STOP = 3;
  // A download the launcher accepted shows as being prepared until it appears
  // in the download status; one that never does (its manifest could not be
  // fetched) is given up after this long.
  var PREPARE_LIMIT_MS = 120000;
  var state = {
    signedIn: false,
    player: null,
    launcherInfo: null,
    catalogue: [],
    library: {},          // AppID -> record of GET_INSTALLED_GAME_INFO
    download: null,       // last DOWNLOAD_MGR_STATUS data
    uninstall: null,      // last UNINSTALL_MGR_STATUS data
    drives: {},
    settings: null,
    autoUpdate: [],
    selected: null,
    view: 'library',
    preparing: {},        // AppID -> {drive, since} of accepted download requests
    exiting: false
  };
  var poll = {timer: null, running: false, idle: 0};
  // Every notification as it arrived; kept for the page's own diagnostics.
  window.received = [];

  // --- The bridge -------------------------------------------------------------

  function ask(type, data) {
    return new Promise(function (resolve, reject) {
      if (typeof window.cefQuery !== 'function') {
        reject(new Error('not inside the launcher'));
        return;
      }
      var envelope = {type: type};
      if (data !== undefined) envelope.data = data;
      window.cefQuery({
        request: JSON.stringify(envelope),
        onSuccess: function (text) {
          var reply = {};
          try { reply = JSON.parse(text); } catch (e) { reply = {}; }
          if (reply.result_code === 10) {
            showSignedOut();
            reject(new Error('signed out'));
            return;
          }
          resolve(reply.data);
        },
        onFailure: function (code, text) { reject(new Error(code + ' ' + text)); }
      });
    });
  }

  function whenBridgeReady(work) {
    var tries = 0;
    (function wait() {
      if (typeof window.cefQuery === 'function') { work(); return; }
      if (++tries < 300) setTimeout(wait, 20);
    })();
  }

  function fromBase64(text) {
    try {
      var bytes = Uint8Array.from(atob(text || ''), function (c) { return c.charCodeAt(0); });
      return new TextDecoder('utf-8').decode(bytes);
    } catch (e) {
      return '';
    }
  }

  function toBase64(text) {
    var bytes = new TextEncoder().encode(text);
    var binary = '';
    bytes.forEach(function (b) { binary += String.fromCharCode(b); });
    return btoa(binary);
  }

  function parseJson(text) {
    try { return JSON.parse(text); } catch (e) { return null; }
  }

  // Answers of the platform come wrapped ({"data": ...} or {"recv": ...}) or bare.
  function unwrap(value) {
    if (value && typeof value === 'object' && !Array.isArray(value)) {
      if ('data' in value) return value.data;
      if ('recv' in value) return value.recv;
    }
    return value;
  }

  // --- Small helpers ----------------------------------------------------------

  function $(id) { return document.getElementById(id); }

  function el(tag, className, text) {
    var node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function formatBytes(value) {
    var bytes = Number(value) || 0;
    var units = ['B', 'KB', 'MB', 'GB', 'TB'];
    var unit = 0;
    while (bytes >= 1024 && unit < units.length - 1) { bytes /= 1024; unit++; }
    return (unit === 0 ? bytes.toFixed(0) : bytes.toFixed(bytes < 10 ? 2 : 1)) + ' ' + units[unit];
  }

  function formatDuration(seconds) {
    var s = Math.max(0, Math.round(Number(seconds) || 0));
    if (s < 60) return s + ' s';
    var m = Math.floor(s / 60);
    if (m < 60) return m + ' min ' + (s % 60) + ' s';
    return Math.floor(m / 60) + ' h ' + (m % 60) + ' min';
  }

  function toast(text, kind) {
    var node = el('div', 'toast' + (kind ? ' ' + kind : ''), text);
    $('toasts').appendChild(node);
    setTimeout(function () { node.remove(); }, 5000);
  }

  function coverStyle(game) {
    var colors = (game && game.Colors) || ['#3e3566', '#7c5cff'];
    return 'linear-gradient(135deg, ' + colors[0] + ' 0%, ' + colors[1] + ' 100%)';
  }

  // --- Dialogs ----------------------------------------------------------------

  function openDialog(title, body, buttons) {
    $('dialog-title').textContent = title;
    var bodyNode = $('dialog-body');
    bodyNode.textContent = '';
    if (typeof body === 'string') bodyNode.appendChild(el('p', '', body));
    else if (body) bodyNode.appendChild(body);
    var buttonBox = $('dialog-buttons');
    buttonBox.textContent = '';
    buttons.forEach(function (spec) {
      var button = el('button', spec.kind || 'secondary-button', spec.label);
      if (spec.id) button.id = spec.id;
      button.addEventListener('click', function () {
        if (spec.action && spec.action() === false) return;
        closeDialog();
      });
      buttonBox.appendChild(button);
    });
    $('overlay').classList.remove('hidden');
  }

  function closeDialog() { $('overlay').classList.add('hidden'); }

  // --- Games ------------------------------------------------------------------

  function gameById(appId) {
    for (var i = 0; i < state.catalogue.length; i++)
      if (state.catalogue[i].AppID === appId) return state.catalogue[i];
    return null;
  }

  function pendingIds() {
    var ids = [];
    var list = (state.download && state.download.DownloadPending) || [];
    list.forEach(function (item) { if (item.AppID !== undefined) ids.push(item.AppID); });
    return ids;
  }

  function currentDownloadId() {
    if (!state.download || !state.download.IsRunDownloadMgr) return '';
    var ids = pendingIds();
    return ids.length ? ids[0] : '';
  }

  function gameState(game) {
    var record = state.library[game.AppID];
    var uninstalling = state.uninstall && state.uninstall.IsRunUninstallMgr &&
        state.uninstall.UninstallInfo && state.uninstall.UninstallInfo.AppID === game.AppID;
    if ((record && record.IsUninstalling) || uninstalling) return 'uninstalling';
    if (currentDownloadId() === game.AppID) return 'downloading';
    if (state.preparing[game.AppID]) return 'preparing';
    if (pendingIds().indexOf(game.AppID) >= 0 || (record && record.IsDownloading)) return 'queued';
    if (record && record.IsInstalled) {
      if (record.IsRunning) return 'running';
      if (game.Available && Number(record.ManifestNumber) < Number(game.ManifestNumber)) return 'update';
      return 'installed';
    }
    return game.Available ? 'available' : 'soon';
  }

  var STATE_TEXT = {
    uninstalling: 'Uninstalling', downloading: 'Downloading', preparing: 'Preparing download', queued: 'Paused',
    running: 'Playing now',
    update: 'Update available', installed: 'Installed', available: 'Not installed', soon: 'Coming soon'
  };
  var STATE_DOT = {
    uninstalling: 'uninstalling', downloading: 'downloading', preparing: 'downloading', queued: 'downloading',
    running: 'running',
    update: 'installed', installed: 'installed', available: '', soon: ''
  };

  // The cards as drawn, by AppID, with the text each was drawn from: a card is
  // built again only when what it shows changed.
  var drawnCards = {};
  var drawnCatalogue = null;

  function cardKey(game, s) {
    return [s, state.selected === game.AppID, game.DisplayName,
            s === 'downloading' ? downloadPercent().toFixed(1) : ''].join('|');
  }

  function buildCard(game, s) {
    var card = el('button', 'game-card' + (state.selected === game.AppID ? ' selected' : ''));
    card.dataset.appId = game.AppID;
    card.dataset.state = s;
    var cover = el('div', 'game-cover');
    cover.style.background = coverStyle(game);
    cover.appendChild(el('span', 'cover-title', game.DisplayName));
    card.appendChild(cover);
    if (s === 'downloading') {
      var bar = el('div', 'card-progress');
      var fill = el('div');
      fill.style.width = downloadPercent() + '%';
      bar.appendChild(fill);
      card.appendChild(bar);
    }
    var info = el('div', 'game-info');
    info.appendChild(el('div', 'game-name', game.DisplayName));
    var line = el('div', 'game-state');
    line.appendChild(el('span', 'dot ' + STATE_DOT[s]));
    line.appendChild(el('span', '', STATE_TEXT[s]));
    info.appendChild(line);
    card.appendChild(info);
    card.addEventListener('click', function () { select(game.AppID); });
    return card;
  }

  function renderGrid() {
    var grid = $('game-grid');
    if (drawnCatalogue !== state.catalogue) {
      grid.textContent = '';
      drawnCards = {};
      drawnCatalogue = state.catalogue;
      drawnHero = null;
      drawnDownloads = null;
      $('library-count').textContent = state.catalogue.length + ' games';
    }
    state.catalogue.forEach(function (game) {
      var s = gameState(game);
      var key = cardKey(game, s);
      var drawn = drawnCards[game.AppID];
      if (drawn && drawn.key === key) return;
      var card = buildCard(game, s);
      if (drawn) grid.replaceChild(card, drawn.node);
      else grid.appendChild(card);
      drawnCards[game.AppID] = {node: card, key: key};
    });
  }

  function downloadPercent() {
    var info = state.download && state.download.DownloadInfo;
    return info ? Math.min(100, Math.max(0, Number(info.Percent) || 0)) : 0;
  }

  var drawnHero = null;

  function heroKey(game) {
    if (!game) return 'none';
    var s = gameState(game);
    var record = state.library[game.AppID] || {};
    var parts = [game.AppID, s, record.IsInstalled, record.InstallPath, state.autoUpdate.indexOf(game.AppID) >= 0];
    if (s === 'downloading') {
      var info = state.download.DownloadInfo || {};
      parts.push(info.Percent, info.DownloadNowByte, info.DownloadTotalByte, info.SpeedBytePerSec, info.RemainSec);
    } else if (s === 'uninstalling') {
      var u = (state.uninstall && state.uninstall.UninstallInfo) || {};
      parts.push(u.Percent, u.RemainingByte);
    }
    return parts.join('|');
  }

  function renderHero() {
    var game = gameById(state.selected);
    var key = heroKey(game);
    if (key === drawnHero) return;
    drawnHero = key;
    var primary = $('primary-action');
    var secondary = $('secondary-action');
    var progress = $('hero-progress');
    if (!game) {
      $('hero-title').textContent = 'Your library';
      $('hero-description').textContent = '';
      $('hero-genre').textContent = '';
      primary.disabled = true;
      return;
    }
    var s = gameState(game);
    $('hero-art').style.background = coverStyle(game);
    $('hero-genre').textContent = game.Genre || '';
    $('hero-title').textContent = game.DisplayName;
    $('hero-description').textContent = game.Description || '';
    primary.className = 'primary-button';
    primary.disabled = false;
    primary.dataset.action = s;
    secondary.classList.add('hidden');
    progress.classList.add('hidden');
    $('hero-progress-fill').className = 'progress-fill';
    var labels = {
      available: 'Install', soon: 'Coming soon', installed: 'Play', update: 'Update', running: 'Playing',
      downloading: 'Pause', preparing: 'Preparing…', queued: 'Resume', uninstalling: 'Uninstalling…'
    };
    primary.textContent = labels[s];
    if (s === 'soon' || s === 'running' || s === 'uninstalling' || s === 'preparing') primary.disabled = true;
    if (s === 'installed' || s === 'running') primary.classList.add('play');
    if (s === 'installed' || s === 'update') {
      secondary.textContent = 'Uninstall';
      secondary.dataset.action = 'uninstall';
      secondary.classList.remove('hidden');
    } else if (s === 'downloading' || s === 'queued') {
      secondary.textContent = 'Cancel download';
      secondary.dataset.action = 'cancel';
      secondary.classList.remove('hidden');
    }
    if (s === 'downloading') {
      var info = state.download.DownloadInfo;
      progress.classList.remove('hidden');
      $('hero-progress-fill').style.width = downloadPercent() + '%';
      $('hero-progress-label').textContent = downloadPercent().toFixed(1) + '%  ·  ' +
          formatBytes(info.DownloadNowByte) + ' of ' + formatBytes(info.DownloadTotalByte);
      $('hero-progress-detail').textContent = formatBytes(info.SpeedBytePerSec) + '/s  ·  ' +
          formatDuration(info.RemainSec) + ' left';
    } else if (s === 'preparing') {
      progress.classList.remove('hidden');
      $('hero-progress-fill').style.width = '0%';
      $('hero-progress-label').textContent = 'Preparing download…';
      $('hero-progress-detail').textContent = '';
    } else if (s === 'uninstalling') {
      var u = state.uninstall && state.uninstall.UninstallInfo;
      var percent = u ? Number(u.Percent) || 0 : 0;
      progress.classList.remove('hidden');
      $('hero-progress-fill').className = 'progress-fill uninstall';
      $('hero-progress-fill').style.width = percent + '%';
      $('hero-progress-label').textContent = 'Removing files  ·  ' + percent.toFixed(0) + '%';
      $('hero-progress-detail').textContent = u ? formatBytes(u.RemainingByte) + ' left' : '';
    }
    var installed = state.library[game.AppID] && state.library[game.AppID].IsInstalled;
    var toggle = $('auto-update-toggle');
    toggle.classList.toggle('hidden', !installed);
    $('auto-update-check').checked = state.autoUpdate.indexOf(game.AppID) >= 0;
    var meta = $('hero-meta');
    meta.textContent = '';
    if (game.GameSize) meta.appendChild(el('span', '', 'Size ' + formatBytes(game.GameSize)));
    if (game.Available) meta.appendChild(el('span', '', 'Build ' + game.ManifestNumber));
    var record = state.library[game.AppID];
    if (record && record.IsInstalled) meta.appendChild(el('span', '', 'Installed on ' + record.InstallPath.charAt(0) + ':'));
  }

  function select(appId) {
    if (state.selected === appId) return;
    state.selected = appId;
    renderGrid();
    renderHero();
    loadGameContent(gameById(appId));
  }

  // The launcher keeps the name as the install record does: Base64 of its UTF-8 text.
  function downloadRequest(game, drive, autoStart) {
    return {
      GameIndex: game.GameIndex, DisplayName: toBase64(game.DisplayName), ManifestNumber: game.ManifestNumber,
      ManifestUrl: game.ManifestUrl, ManifestHash: game.ManifestHash, InstallDrive: drive,
      GameSize: String(game.GameSize || '0'), CdnUrlRoot: game.CdnUrlRoot, ImgUrl: game.ImgUrl || '',
      Token: '', IsAutoStart: !!autoStart
    };
  }

  function startDownload(game, drive, autoStart) {
    ask('DOWNLOAD_MGR_START', downloadRequest(game, drive, autoStart)).then(function () {
      // Accepted: the launcher fetches the game's manifest before the download
      // shows in its status, which can take a while.
      state.preparing[game.AppID] = {drive: drive, since: Date.now()};
      renderLibrary();
      toast(game.DisplayName + ' is being prepared for download');
      wakePolling();
    }).catch(function () {});
  }

  function chooseDrive(game) {
    ask('GET_DRIVE_INFO').then(function (data) {
      var drives = (data && data.drive_list) || {};
      state.drives = drives;
      var letters = Object.keys(drives).sort();
      var chosen = (state.settings && letters.indexOf(state.settings.defaultDrive) >= 0) ? state.settings.defaultDrive : letters[0];
      var body = el('div');
      body.appendChild(el('p', '', 'Choose where to install ' + game.DisplayName + ' (' + formatBytes(game.GameSize) + ').'));
      letters.forEach(function (letter) {
        var space = drives[letter];
        var option = el('div', 'drive-option' + (letter === chosen ? ' selected' : ''));
        option.dataset.drive = letter;
        option.appendChild(el('div', 'drive-letter', letter + ':'));
        var text = el('div', 'drive-space', formatBytes(space.FreeByte) + ' free of ' + formatBytes(space.TotalByte));
        var bar = el('div', 'progress-bar');
        var fill = el('div', 'progress-fill');
        var total = Number(space.TotalByte) || 1;
        fill.style.width = Math.round(100 * (total - Number(space.FreeByte)) / total) + '%';
        bar.appendChild(fill);
        text.appendChild(bar);
        option.appendChild(text);
        option.addEventListener('click', function () {
          chosen = letter;
          body.querySelectorAll('.drive-option').forEach(function (node) {
            node.classList.toggle('selected', node.dataset.drive === letter);
          });
        });
        body.appendChild(option);
      });
      var auto = el('label', 'toggle');
      auto.style.marginTop = '14px';
      var check = el('input');
      check.type = 'checkbox';
      check.id = 'drive-autostart';
      auto.appendChild(check);
      auto.appendChild(el('span', 'toggle-track'));
      auto.appendChild(document.createTextNode('Play when ready'));
      body.appendChild(auto);
      if (!letters.length) body.appendChild(el('p', 'muted', 'No drive can take games.'));
      openDialog('Install ' + game.DisplayName, body, [
        {label: 'Cancel'},
        {label: 'Install', kind: 'primary-button', id: 'drive-confirm', action: function () {
          if (!chosen) return false;
          startDownload(game, chosen, check.checked);
        }}
      ]);
    }).catch(function () {});
  }

  function installDriveOf(appId) {
    var record = state.library[appId];
    return record && record.InstallPath ? record.InstallPath.charAt(0) : '';
  }

  function playGame(appId) {
    var game = gameById(appId);
    ask('GET_IDP_ACCESS_TOKEN').then(function (data) {
      return ask('PLAY_GAME', {GameIndex: game ? game.GameIndex : 0, GameAppID: appId,
                               WebIDPToken: (data && data.IdpAcessToken) || ''});
    }).then(function () { wakePolling(); }).catch(function () {});
    toast('Starting ' + (game ? game.DisplayName : appId), 'success');
  }

  function confirmUninstall(appId) {
    var game = gameById(appId);
    var name = game ? game.DisplayName : appId;
    openDialog('Uninstall ' + name + '?', 'The game\'s files will be removed from this computer. Your progress is kept on the server.', [
      {label: 'Keep'},
      {label: 'Uninstall', kind: 'danger-button', id: 'uninstall-confirm', action: function () {
        ask('UNINSTALL_MGR_START', {GameIdex: game ? game.GameIndex : 0, AppID: appId})
          .then(function () { wakePolling(); }).catch(function () {});
      }}
    ]);
  }

  function onPrimary() {
    var game = gameById(state.selected);
    if (!game) return;
    switch ($('primary-action').dataset.action) {
    case 'available': chooseDrive(game); break;
    case 'update':
    case 'queued': startDownload(game, installDriveOf(game.AppID) || (state.settings && state.settings.defaultDrive) || 'C', false); break;
    case 'installed': playGame(game.AppID); break;
    case 'downloading': pauseDownload(); break;
    }
  }

  function onSecondary() {
    var game = gameById(state.selected);
    if (!game) return;
    if ($('secondary-action').dataset.action === 'uninstall') confirmUninstall(game.AppID);
    else cancelDownload(game.AppID);
  }

  function pauseDownload() {
    ask('DOWNLOAD_MGR_STOP').then(function () { wakePolling(); }).catch(function () {});
  }

  function cancelDownload(appId) {
    var game = gameById(appId);
    ask('DOWNLOAD_MGR_DELETE', {GameIndex: game ? game.GameIndex : 0, appId: appId})
      .then(function () { wakePolling(); }).catch(function () {});
  }

  // --- Downloads view ---------------------------------------------------------

  var drawnDownloads = null;

  function renderDownloads() {
    var key = JSON.stringify([state.catalogue.length, state.download, state.uninstall]);
    if (key === drawnDownloads) return;
    drawnDownloads = key;
    var current = currentDownloadId();
    var game = gameById(current);
    $('download-empty').classList.toggle('hidden', !!current);
    $('download-card').classList.toggle('hidden', !current);
    if (current) {
      var info = state.download.DownloadInfo;
      $('download-thumb').style.background = coverStyle(game);
      $('download-name').textContent = game ? game.DisplayName : current;
      $('download-fill').style.width = downloadPercent() + '%';
      $('download-percent').textContent = downloadPercent().toFixed(1) + '%';
      $('download-bytes').textContent = formatBytes(info.DownloadNowByte) + ' / ' + formatBytes(info.DownloadTotalByte);
      $('download-speed').textContent = formatBytes(info.SpeedBytePerSec) + '/s';
      $('download-remaining').textContent = formatDuration(info.RemainSec) + ' left';
    }
    var queue = $('download-queue');
    queue.textContent = '';
    var waiting = pendingIds().filter(function (id) { return id !== current; });
    if (!waiting.length) queue.appendChild(el('li', 'muted', 'Nothing queued'));
    waiting.forEach(function (id) {
      var queued = gameById(id);
      var row = el('li');
      row.appendChild(el('span', 'grow', queued ? queued.DisplayName : id));
      var resume = el('button', 'secondary-button', 'Resume');
      resume.addEventListener('click', function () {
        if (queued) startDownload(queued, installDriveOf(id) || 'C', false);
      });
      var remove = el('button', 'danger-button', 'Remove');
      remove.addEventListener('click', function () { cancelDownload(id); });
      row.appendChild(resume);
      row.appendChild(remove);
      queue.appendChild(row);
    });
    var uq = $('uninstall-queue');
    uq.textContent = '';
    var u = state.uninstall;
    var rows = [];
    if (u && u.IsRunUninstallMgr && u.UninstallInfo.AppID) rows.push({id: u.UninstallInfo.AppID, percent: Number(u.UninstallInfo.Percent) || 0});
    ((u && u.UninstallPending) || []).forEach(function (item) { rows.push({id: item.AppID, percent: null}); });
    if (!rows.length) uq.appendChild(el('li', 'muted', 'Nothing being uninstalled'));
    rows.forEach(function (item) {
      var g = gameById(item.id);
      var row = el('li');
      row.appendChild(el('span', 'grow', g ? g.DisplayName : item.id));
      row.appendChild(el('span', 'muted', item.percent === null ? 'Waiting' : item.percent.toFixed(0) + '%'));
      uq.appendChild(row);
    });
    var badge = $('nav-download-badge');
    var count = pendingIds().length;
    badge.textContent = String(count);
    badge.classList.toggle('hidden', count === 0);
  }

  // --- Settings ---------------------------------------------------------------

  function renderSettings() {
    var s = state.settings;
    if (!s) return;
    $('setting-lang').value = s.lang || 'en';
    var select = $('setting-drive');
    select.textContent = '';
    Object.keys(state.drives).sort().forEach(function (letter) {
      var option = el('option', '', letter + ':  (' + formatBytes(state.drives[letter].FreeByte) + ' free)');
      option.value = letter;
      select.appendChild(option);
    });
    if (s.defaultDrive) select.value = s.defaultDrive;
    $('setting-startup').checked = !!s.runOnStartup;
    $('setting-install-notify').checked = !!s.installCompleteNotification;
    $('setting-update-notify').checked = !!s.updateCompleteNotification;
    $('setting-maintenance-notify').checked = !!s.maintenanceCompleteNotification;
    var about = $('about');
    about.textContent = '';
    if (state.launcherInfo) {
      about.appendChild(el('div', '', 'Drevix Launcher ' + (state.launcherInfo.AppVersion || '') +
          '  ·  ' + (state.launcherInfo.LauncherProductMode || '') + ' servers'));
    }
  }

  function saveSettings() {
    var settings = {
      lang: $('setting-lang').value,
      defaultDrive: $('setting-drive').value || '',
      runOnStartup: $('setting-startup').checked,
      installCompleteNotification: $('setting-install-notify').checked,
      updateCompleteNotification: $('setting-update-notify').checked,
      maintenanceCompleteNotification: $('setting-maintenance-notify').checked
    };
    ask('SET_GENERAL_SETTINGS', settings).then(function () {
      var languageChanged = !state.settings || state.settings.lang !== settings.lang;
      state.settings = settings;
      if (languageChanged) applyLanguage(true);
      $('settings-status').textContent = 'Saved';
      toast('Settings saved', 'success');
    }).catch(function () { $('settings-status').textContent = 'Could not save'; });
  }

  // The launcher's language is the page's too: it picks the language of what
  // the page asks the platform for (notices, social links, maintenance).
  function applyLanguage(reloadContent) {
    document.documentElement.lang = (state.settings && state.settings.lang) || 'en';
    if (reloadContent && state.selected) loadGameContent(gameById(state.selected));
  }

  function showView(view) {
    ['library', 'downloads', 'settings'].forEach(function (name) {
      $('view-' + name).classList.toggle('hidden', name !== view);
      $('nav-' + name).classList.toggle('active', name === view);
    });
    $('app').dataset.view = view;
    state.view = view;
    if (view === 'downloads') wakePolling();
    if (view === 'settings') {
      $('settings-status').textContent = '';
      Promise.all([ask('GET_GENERAL_SETTINGS'), ask('GET_DRIVE_INFO')]).then(function (answers) {
        state.settings = answers[0] || {};
        state.drives = (answers[1] && answers[1].drive_list) || {};
        renderSettings();
      }).catch(function () {});
    }
  }

  // --- Accounts ---------------------------------------------------------------

  // The names players know the sign-in services by; an id the page does not
  // know is shown as it came.
  var PROVIDER_NAMES = {
    GOOGLE: 'Google', FACEBOOK: 'Facebook', X: 'X', TWITTER: 'X', TELEGRAM: 'Telegram',
    LINE: 'LINE', SIGNIN_APPLE: 'Apple', APPLE: 'Apple', ZARN: 'Zarn'
  };

  function providerName(id) {
    var key = String(id || '').toUpperCase();
    return PROVIDER_NAMES.hasOwnProperty(key) ? PROVIDER_NAMES[key] : String(id || '');
  }

  function renderPlayer() {
    var p = state.player || {};
    var name = p.PlayerID ? 'Player ' + p.PlayerID.slice(-6) : 'Not signed in';
    var provider = providerName(p.IdpID);
    $('player-name').textContent = name;
    $('player-sub').textContent = provider ? 'Signed in with ' + provider : '';
    $('player-avatar').textContent = provider ? provider.charAt(0).toUpperCase() : '?';
  }

  function accountDialog(title, switching) {
    ask('GET_LOCAL_USERS_INFO').then(function (data) {
      var users = (data && data.users) || [];
      var body = el('div');
      if (!users.length) body.appendChild(el('p', '', 'No player is remembered on this computer.'));
      users.forEach(function (user) {
        var row = el('div', 'account-row');
        var label = el('div', 'grow');
        label.appendChild(el('div', 'player-name', 'Player ' + user.PlayerID.slice(-6) +
            (state.player && user.PlayerID === state.player.PlayerID ? '  (you)' : '')));
        label.appendChild(el('div', 'player-sub', providerName(user.IdpId) + (user.isSaved ? ' · remembered' : ' · not remembered')));
        row.appendChild(label);
        var isMe = state.player && user.PlayerID === state.player.PlayerID;
        if (switching && !isMe && user.isSaved) {
          var use = el('button', 'secondary-button', 'Switch');
          use.addEventListener('click', function () {
            closeDialog();
            ask('SWITCH_ACCOUNT', {PlayerID: user.PlayerID}).catch(function () {});
          });
          row.appendChild(use);
        }
        if (!switching && isMe && !user.isSaved) {
          var keep = el('button', 'secondary-button', 'Remember me');
          keep.addEventListener('click', function () {
            ask('SET_LOCAL_USERS_INFO', {PlayerID: user.PlayerID}).then(function () { toast('You will be signed in automatically'); });
            closeDialog();
          });
          row.appendChild(keep);
        }
        if (!switching && user.isSaved) {
          var forget = el('button', 'danger-button', 'Forget');
          forget.addEventListener('click', function () {
            ask('DELETE_LOCAL_USERS_INFO', [{PlayerID: user.PlayerID}]).then(function () { toast('Player forgotten'); });
            closeDialog();
          });
          row.appendChild(forget);
        }
        body.appendChild(row);
      });
      openDialog(title, body, [{label: 'Close'}]);
    }).catch(function () {});
  }

  function logoutDialog() {
    openDialog('Sign out?', 'Do you want to stay remembered on this computer?', [
      {label: 'Cancel'},
      {label: 'Sign out and forget me', kind: 'danger-button', action: function () { ask('LOGOUT_WITHOUT_SAVE').catch(function () {}); }},
      {label: 'Sign out', kind: 'primary-button', action: function () { ask('LOGOUT').catch(function () {}); }}
    ]);
  }

  // --- Content of the selected game -------------------------------------------

  function loadGameContent(game) {
    if (!game) return;
    var lang = (state.settings && state.settings.lang) || 'en';
    ask('GET_PROMOTION_BANNER', {GameAppID: game.AppID}).catch(function () {});
    ask('GET_PROVISION_MAINTENANCE', {GameIndex: game.GameIndex, GameLanguage: lang}).catch(function () {});
    ask('GET_COMMUNITY_NOTICE', {gameIndex: game.GameIndex, boardIdx: 1, lang: lang, page: 1, count: 5, type: 'notice'}).catch(function () {});
    ask('GET_COMMUNITY_SNS_LIST', {gameIndex: game.GameIndex, lang: lang}).catch(function () {});
    ask('GET_COMMUNITY_STORE_URL', {gameIndex: game.GameIndex}).catch(function () {});
  }

  function openUrl(url) {
    ask('REQUEST_URL_OPEN', {URL: toBase64(url)}).catch(function () {});
  }

  function showBanner(text) {
    var value = unwrap(parseJson(fromBase64(text)));
    var banners = Array.isArray(value) ? value : (value ? [value] : []);
    var box = $('promo-banner');
    box.textContent = '';
    if (!banners.length) { box.classList.add('hidden'); return; }
    var banner = banners[0];
    box.appendChild(el('h5', '', 'Event'));
    box.appendChild(el('p', '', banner.title || 'A new event has started. Don\'t miss the rewards.'));
    if (banner.link_url) {
      var link = el('button', 'link-button', 'Learn more ›');
      link.addEventListener('click', function () { openUrl(banner.link_url); });
      box.appendChild(link);
    }
    box.classList.remove('hidden');
  }

  function showMaintenance(gameIndex, text) {
    var value = unwrap(parseJson(fromBase64(text))) || {};
    var strip = $('maintenance-strip');
    if (value.is_maintenance) {
      strip.textContent = 'Maintenance in progress' + (value.notice ? ': ' + value.notice : '') +
          '. The game cannot be started until it ends.';
      strip.classList.remove('hidden');
    } else {
      strip.classList.add('hidden');
    }
  }

  function showNotices(text) {
    var value = unwrap(parseJson(fromBase64(text)));
    var list = $('notice-list');
    list.textContent = '';
    var items = Array.isArray(value) ? value : [];
    if (!items.length) list.appendChild(el('li', 'muted', 'No news yet'));
    items.slice(0, 5).forEach(function (item) {
      var row = el('li', '', item.title || '');
      if (item.reg_date) row.appendChild(el('span', 'date', item.reg_date));
      if (item.url) {
        row.style.cursor = 'pointer';
        row.addEventListener('click', function () { openUrl(item.url); });
      }
      list.appendChild(row);
    });
  }

  function showSns(list) {
    var box = $('sns-links');
    box.querySelectorAll('.sns').forEach(function (node) { node.remove(); });
    (list || []).forEach(function (item) {
      if (!item || !item.url) return;
      var button = el('button', 'sns', item.sns_type || 'Link');
      button.addEventListener('click', function () { openUrl(item.url); });
      box.appendChild(button);
    });
  }

  function showStoreLinks(recv) {
    var box = $('sns-links');
    box.querySelectorAll('.store').forEach(function (node) { node.remove(); });
    [['Community', recv && recv.community_url], ['Shop', recv && recv.shop_url]].forEach(function (pair) {
      if (!pair[1]) return;
      var button = el('button', 'store', pair[0]);
      button.addEventListener('click', function () { openUrl(pair[1]); });
      box.insertBefore(button, box.firstChild);
    });
  }

  // --- Notifications from the launcher ----------------------------------------

  var handlers = {
    'LAUNCHER_READY': function () { onSignedIn(); },
    'LOGOUT_OPEN': function () { logoutDialog(); },
    'SET_PROMOTION_BANNER': function (data) { showBanner(data); },
    'SET_PROVISION_MAINTENANCE': function (data) { showMaintenance(data && data.GameIndex, data && data.Maintenance); },
    'REQ_SCHEME_COMMAND': function (data) {
      if (!data || !data.AppID) return;
      showView('library');
      select(data.AppID);
      wakePolling();
      if (data.SchemeType === 'Play' && gameState(gameById(data.AppID) || {}) === 'installed') playGame(data.AppID);
    },
    'DISK_FULL': function (data) {
      var drive = (data && data.InstallDrive) || '';
      Object.keys(state.preparing).forEach(function (id) {
        if (state.preparing[id].drive === drive) delete state.preparing[id];
      });
      renderLibrary();
      toast('Not enough free space on drive ' + drive + ':', 'error');
    },
    'UNINSTALL_MGR_COMPLETED': function (data) {
      var id = String((data && data.GameAppID) || '').replace(/[{}]/g, '');
      var game = gameById(id);
      toast((game ? game.DisplayName : id) + ' was uninstalled', 'success');
      wakePolling();
    },
    'SET_COMMUNITY_STORE_URL': function (data) { showStoreLinks(data && data.recv); },
    'SET_COMMUNITY_NOTICE': function (data) { showNotices(data && data.recv); },
    'SET_COMMUNITY_SNS_LIST': function (data) { showSns(data && data.recv); },
    'REQ_PLAY_GAME': function (data) { if (data && data.GameAppID) playGame(data.GameAppID); },
    'DOWNLOAD_MGR_COMPLETED': function (data) {
      var game = gameById(data && data.GameAppID);
      toast((game ? game.DisplayName : data.GameAppID) + (data.IsPatch ? ' was updated' : ' is ready to play'), 'success');
      delete state.preparing[data.GameAppID];
      wakePolling();
    },
    'UNINSTALL_REQ_OPEN': function (data) {
      if (!data || !data.GameAppID) return;
      var game = gameById(data.GameAppID);
      var name = game ? game.DisplayName : data.GameAppID;
      if (!data.IsSelectable) {
        openDialog('Cannot uninstall ' + name, 'The game is running. Close it first, then try again.', [{label: 'OK', kind: 'primary-button'}]);
        return;
      }
      confirmUninstall(data.GameAppID);
    },
    'LAUNCHER_EXIT_OPEN': function () {
      state.exiting = true;
      stopPolling();
      ask('LAUNCHER_EXIT_READY').catch(function () {});
    },
    'LAUNCHER_FAIL ': function () {
      toast('Your session could not be renewed. Please sign in again.', 'error');
    },
    'ACCOUNT_MANAGER_OPEN': function () { accountDialog('Accounts on this computer', false); },
    'ACCOUNT_SWITCH_OPEN': function () { accountDialog('Switch account', true); },
    'LAUNCHER_SETUP_OPEN': function () { showView('settings'); },
    'DOWNLOAD_STATUS_OPEN': function () { showView('downloads'); },
    'DOWNLOAD_STATUS_CLOSE': function () { showView('library'); }
  };

  window.onNativeMessage = function (text) {
    window.received.push(text);
    var message = parseJson(text);
    if (!message || typeof message.type !== 'string') return;
    var handler = handlers[message.type];
    if (handler) handler(message.data);
  };

  // --- Start-up and polling ---------------------------------------------------

  function renderLibrary() {
    renderGrid();
    renderHero();
  }

  // A request the launcher accepted shows as being prepared until the status
  // lists its download, or until it is given up.
  function settlePreparing() {
    var now = Date.now();
    Object.keys(state.preparing).forEach(function (id) {
      var record = state.library[id];
      if (pendingIds().indexOf(id) >= 0 || (record && record.IsDownloading)) {
        delete state.preparing[id];
      } else if (now - state.preparing[id].since > PREPARE_LIMIT_MS) {
        delete state.preparing[id];
        var game = gameById(id);
        toast((game ? game.DisplayName : id) + ' could not be prepared for download', 'error');
      }
    });
  }

  function refreshStatus() {
    if (!state.signedIn) return Promise.resolve();
    return Promise.all([ask('GET_INSTALLED_GAME_INFO'), ask('DOWNLOAD_MGR_STATUS'), ask('UNINSTALL_MGR_STATUS')])
      .then(function (answers) {
        var library = {};
        ((answers[0] && answers[0].games) || []).forEach(function (game) { library[game.AppID] = game; });
        state.library = library;
        state.download = answers[1] || null;
        state.uninstall = answers[2] || null;
        settlePreparing();
        renderLibrary();
        renderDownloads();
      }).catch(function () {});
  }

  // Whether the status can change without the page asking for it.
  function isBusy() {
    if (state.view === 'downloads' || Object.keys(state.preparing).length) return true;
    if (state.download && state.download.IsRunDownloadMgr) return true;
    var u = state.uninstall;
    if (u && (u.IsRunUninstallMgr || (u.UninstallPending && u.UninstallPending.length))) return true;
    return Object.keys(state.library).some(function (id) {
      return state.library[id].IsRunning || state.library[id].IsUninstalling;
    });
  }

  function pollTick() {
    poll.timer = null;
    poll.running = true;
    refreshStatus().then(function () {
      poll.running = false;
      if (!state.signedIn || state.exiting) return;
      poll.idle = isBusy() ? 0 : poll.idle + 1;
      if (poll.idle < IDLE_POLLS_BEFORE_STOP && !poll.timer) poll.timer = setTimeout(pollTick, POLL_MS);
    });
  }

  // Something may have started: ask now, and keep asking while it lasts.
  function wakePolling() {
    if (!state.signedIn || state.exiting) return;
    poll.idle = 0;
    if (poll.running) return; // the poll under way goes on by itself
    if (poll.timer) clearTimeout(poll.timer);
    poll.timer = setTimeout(pollTick, 0);
  }

  function stopPolling() {
    if (poll.timer) clearTimeout(poll.timer);
    poll.timer = null;
    poll.idle = IDLE_POLLS_BEFORE_STOP;
  }

  function showSignedOut() {
    state.signedIn = false;
    stopPolling();
    $('signed-out').classList.remove('hidden');
  }

  function onSignedIn() {
    state.signedIn = true;
    $('signed-out').classList.add('hidden');
    Promise.all([
      ask('GET_ZARN_AUTH_INFO'), ask('GET_LAUNCHER_INFO'), ask('GET_GENERAL_SETTINGS'),
      ask('GET_AUTO_UPDATE_GAME_LIST'), ask('GET_SCHEME_COMMAND'),
      fetch('/api/catalogue', {cache: 'no-store'}).then(function (r) { return r.json(); })
    ]).then(function (answers) {
      state.player = answers[0] || {};
      state.launcherInfo = answers[1] || {};
      state.settings = answers[2] || {};
      applyLanguage(false);
      state.autoUpdate = Array.isArray(answers[3]) ? answers[3] : [];
      state.catalogue = (answers[5] && answers[5].games) || [];
      renderPlayer();
      var scheme = answers[4] || {};
      var first = scheme.AppID && gameById(scheme.AppID) ? scheme.AppID : (state.catalogue[0] && state.catalogue[0].AppID);
      state.selected = null;
      if (first) select(first);
      wakePolling();
    }).catch(function () {});
  }

  function wire() {
    document.querySelectorAll('.nav-item').forEach(function (button) {
      button.addEventListener('click', function () { showView(button.dataset.view); });
    });
    $('primary-action').addEventListener('click', onPrimary);
    $('secondary-action').addEventListener('click', onSecondary);
    $('download-pause').addEventListener('click', pauseDownload);
    $('download-cancel').addEventListener('click', function () { var id = currentDownloadId(); if (id) cancelDownload(id); });
    $('settings-save').addEventListener('click', saveSettings);
    $('account-button').addEventListener('click', function () { accountDialog('Accounts on this computer', false); });
    $('overlay').addEventListener('click', function (event) { if (event.target === $('overlay')) closeDialog(); });
    // A game started outside the launcher shows when the player comes back.
    window.addEventListener('focus', function () { wakePolling(); });
    document.addEventListener('visibilitychange', function () { if (!document.hidden) wakePolling(); });
    $('auto-update-check').addEventListener('change', function (event) {
      var id = state.selected;
      var list = state.autoUpdate.filter(function (x) { return x !== id; });
      if (event.target.checked) list.push(id);
      ask('SET_AUTO_UPDATE_GAME_LIST', list).then(function () { state.autoUpdate = list; }).catch(function () {});
    });
  }

  wire();
  whenBridgeReady(function () {
    // Signed in: the launcher answers with LAUNCHER_READY. Signed out: the
    // reply says so and the page waits for the next sign-in.
    ask('WEB_READY', {IsWebDebug: false}).catch(function () {});
  });
})();
