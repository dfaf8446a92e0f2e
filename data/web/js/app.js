// The browser client: login, the catalogue tree, record pages, one record with
// its electronic files, catalogue search and full-text search. Every value that
// comes from the server is put into the page as text, never as markup.
(function () {
  'use strict';

  var api = window.VeskApi;
  var HITS_PER_PAGE = 20;
  var ROLE_KEYS = ['DH', 'ND', 'BGQX', 'JGWT', 'ZTM', 'ZRZ', 'RQ'];
  var ROLE_NAMES = {
    DH: '档号', ND: '年度', BGQX: '保管期限', JGWT: '机构(问题)', JQWT: '机构(问题)',
    ZTM: '题名', ZRZ: '责任者', RQ: '日期'
  };

  // ---- small DOM helpers -------------------------------------------------

  function $(id) { return document.getElementById(id); }

  function text(value) {
    return value === undefined || value === null ? '' : String(value);
  }

  // An element with optional class and text content.
  function el(tag, className, content) {
    var node = document.createElement(tag);
    if (className)
      node.className = className;
    if (content !== undefined && content !== null)
      node.textContent = text(content);
    return node;
  }

  function clear(node) {
    while (node.firstChild)
      node.removeChild(node.firstChild);
  }

  function show(node, visible) {
    node.hidden = !visible;
  }

  function setMessage(node, message, isError) {
    node.textContent = text(message);
    node.classList.toggle('error', !!isError && !!message);
  }

  function status(message, isError) {
    setMessage($('status-message'), message, isError);
  }

  function failed(error) {
    if (error && error.code === -9999)
      return;   // the login view already shows why
    status(error && error.message ? error.message : '操作失败', true);
  }

  function byNumber(key) {
    return function (a, b) { return (Number(a[key]) || 0) - (Number(b[key]) || 0); };
  }

  function fileCount(fj) {
    return Math.floor((Number(fj) || 0) / 2);
  }

  // ---- state -------------------------------------------------------------

  var state = {
    user: null,
    root: null,
    categories: [],        // [{ unit, category }] in tree order
    list: null,            // the record list being shown
    listSeq: 0,            // drops replies of lists no longer shown
    fulltext: null
  };

  function findCategory(cid) {
    for (var i = 0; i < state.categories.length; i++) {
      if (state.categories[i].category.id === cid)
        return state.categories[i];
    }
    return null;
  }

  function levelsOf(category) {
    return (Array.isArray(category.level) ? category.level.slice() : []).sort(byNumber('level'));
  }

  function findLevel(category, number) {
    var levels = levelsOf(category);
    for (var i = 0; i < levels.length; i++) {
      if (Number(levels[i].level) === Number(number))
        return levels[i];
    }
    return null;
  }

  function visibleColumns(level) {
    return (Array.isArray(level.columns) ? level.columns : []).filter(function (c) {
      return c && c.visiable !== false;
    });
  }

  // Columns of a choice flag in their order; every visible column when none is chosen.
  function chosenColumns(level, flag, order) {
    var all = visibleColumns(level);
    var chosen = all.filter(function (c) { return c[flag] === true; }).sort(byNumber(order));
    return chosen.length ? chosen : all;
  }

  // ---- login -------------------------------------------------------------

  function showLogin(message) {
    closeRecord();
    state.user = null;
    state.root = null;
    state.list = null;
    state.listSeq++;
    show($('main-view'), false);
    show($('login-view'), true);
    setMessage($('login-message'), message || '', !!message);
    $('login-password').value = '';
    $('login-name').focus();
  }

  function onLogin(event) {
    event.preventDefault();
    var name = $('login-name').value.trim();
    var password = $('login-password').value;
    if (!name) {
      setMessage($('login-message'), '请输入用户名', true);
      return;
    }
    var button = $('login-submit');
    button.disabled = true;
    setMessage($('login-message'), '正在登录……', false);
    api.login(name, password).then(function (user) {
      $('login-password').value = '';
      setMessage($('login-message'), '', false);
      state.user = user;
      enterMain();
    }, function (error) {
      setMessage($('login-message'), error.message, true);
    }).finally(function () {
      button.disabled = false;
    });
  }

  function onLogout() {
    api.forget();
    showLogin('');
  }

  function has(menu) {
    return state.user && state.user.menus.indexOf(menu) >= 0;
  }

  function enterMain() {
    var user = state.user;
    $('app-name').textContent = user.appname;
    $('unit-name').textContent = user.unitname;
    $('user-name').textContent = user.username;
    if (user.appname)
      document.title = user.appname;
    show($('login-view'), false);
    show($('main-view'), true);
    status('', false);

    show($('tab-browse'), has('dazl|') || has('daly|'));
    show($('tab-item'), has('dajs|'));
    show($('tab-fulltext'), has('dajsfull|'));
    clearBrowse();
    clear($('item-results'));
    $('item-summary').textContent = '';
    clearFulltext();

    var first = document.querySelector('#tabs .tab:not([hidden])');
    if (!first) {
      selectTab(null);
      status('当前用户没有可用的功能，请联系管理员', true);
      return;
    }
    selectTab(first);
    status('正在加载档案门类……', false);
    api.categories().then(function (root) {
      state.root = root;
      collectCategories(root);
      buildTree();
      buildCategoryChoice($('item-categories'), 'item');
      buildCategoryChoice($('fulltext-categories'), 'fulltext');
      status(state.categories.length ? '' : '没有可以查看的档案门类', false);
    }, failed);
  }

  function selectTab(tab) {
    var tabs = document.querySelectorAll('#tabs .tab');
    for (var i = 0; i < tabs.length; i++) {
      var active = tabs[i] === tab;
      tabs[i].classList.toggle('active', active);
      show($(tabs[i].getAttribute('data-panel')), active);
    }
  }

  // ---- catalogue tree ----------------------------------------------------

  function collectCategories(root) {
    state.categories = [];
    (Array.isArray(root.uints) ? root.uints : []).forEach(function (unit) {
      (Array.isArray(unit.archives) ? unit.archives : []).forEach(function (category) {
        state.categories.push({ unit: unit, category: category });
      });
    });
  }

  function treeNode(label, className, expandable) {
    var item = el('li', 'tree-item ' + className);
    var row = el('div', 'tree-row');
    var toggle = el('button', 'tree-toggle', expandable ? '▸' : '');
    toggle.type = 'button';
    toggle.tabIndex = -1;
    toggle.disabled = !expandable;
    toggle.setAttribute('aria-hidden', 'true');
    var name = el('button', 'tree-label', label);
    name.type = 'button';
    row.appendChild(toggle);
    row.appendChild(name);
    item.appendChild(row);
    var children = null;
    if (expandable) {
      children = el('ul', 'tree');
      children.hidden = true;
      item.appendChild(children);
      var flip = function () {
        children.hidden = !children.hidden;
        toggle.textContent = children.hidden ? '▸' : '▾';
        item.setAttribute('aria-expanded', children.hidden ? 'false' : 'true');
      };
      toggle.addEventListener('click', flip);
      name.addEventListener('click', flip);
      item.setAttribute('aria-expanded', 'false');
    }
    return { item: item, label: name, children: children };
  }

  function buildTree() {
    var tree = $('catalogue-tree');
    clear(tree);
    var root = state.root || {};
    var top = treeNode(root.name || '我的档案', 'tree-root', true);
    tree.appendChild(top.item);
    top.children.hidden = false;
    top.item.setAttribute('aria-expanded', 'true');
    top.item.querySelector('.tree-toggle').textContent = '▾';

    (Array.isArray(root.uints) ? root.uints : []).forEach(function (unit) {
      var unitLabel = text(unit.name) + (unit.code ? '（' + text(unit.code) + '）' : '');
      var unitNode = treeNode(unitLabel, 'tree-unit', true);
      top.children.appendChild(unitNode.item);
      (Array.isArray(unit.archives) ? unit.archives : []).forEach(function (category) {
        var categoryNode = treeNode(category.name, 'tree-category', true);
        categoryNode.item.dataset.cid = text(category.id);
        unitNode.children.appendChild(categoryNode.item);
        levelsOf(category).forEach(function (level) {
          var levelNode = treeNode(level.name, 'tree-level', false);
          levelNode.item.dataset.level = text(level.level);
          levelNode.label.addEventListener('click', function () {
            var current = document.querySelectorAll('#catalogue-tree .selected');
            for (var i = 0; i < current.length; i++)
              current[i].classList.remove('selected');
            levelNode.item.classList.add('selected');
            openList(unit, category, level);
          });
          categoryNode.children.appendChild(levelNode.item);
        });
      });
    });
  }

  // ---- record list -------------------------------------------------------

  function clearBrowse() {
    state.list = null;
    state.listSeq++;
    clear($('catalogue-tree'));
    clear($('record-table').tHead);
    clear($('record-table').tBodies[0]);
    $('list-title').textContent = '请选择左侧的档案门类及层级';
    show($('filter-form'), false);
    show($('pager'), false);
  }

  function openList(unit, category, level) {
    var columns = chosenColumns(level, 'istable', 'tableOrder');
    state.list = {
      unit: unit,
      category: category,
      level: level,
      columns: columns,
      filters: [],
      dcode: '',
      page: 1,
      total: 0
    };
    $('list-title').textContent = text(category.name) + ' — ' + text(level.name);

    // Filters: the search columns of the level, and the second-level entries of the category.
    var columnSelect = $('filter-column');
    clear(columnSelect);
    chosenColumns(level, 'issearch', 'searchOrder').forEach(function (column) {
      var option = el('option', null, column.name);
      option.value = text(column.id);
      columnSelect.appendChild(option);
    });
    $('filter-value').value = '';
    var dirSelect = $('dir-select');
    clear(dirSelect);
    var all = el('option', null, '全部');
    all.value = '';
    dirSelect.appendChild(all);
    var dirs = Array.isArray(category.dir) ? category.dir : [];
    dirs.forEach(function (dir) {
      var option = el('option', null, dir.name);
      option.value = text(dir.code);
      dirSelect.appendChild(option);
    });
    show(dirSelect, dirs.length > 0);
    show($('dir-label'), dirs.length > 0);
    show($('filter-form'), true);

    var head = $('record-table').tHead;
    clear(head);
    var row = el('tr');
    row.appendChild(el('th', 'num', '序号'));
    columns.forEach(function (column) { row.appendChild(el('th', null, column.name)); });
    row.appendChild(el('th', 'num', '电子文件'));
    head.appendChild(row);
    loadPage(0);
  }

  // page 0: the first page with the total; n >= 1: that page.
  function loadPage(page) {
    var list = state.list;
    if (!list)
      return;
    var seq = ++state.listSeq;
    var cols = list.columns.map(function (column, i) { return { cid: text(column.id), dk: 'c' + i }; });
    var body = $('record-table').tBodies[0];
    status('正在加载……', false);
    api.archives(list.category.id, Number(list.level.level), cols, list.filters, list.dcode, page)
      .then(function (result) {
        if (seq !== state.listSeq)
          return;
        if (page <= 0) {
          list.total = Math.max(0, result.total);
          list.page = 1;
        } else {
          list.page = page;
        }
        clear(body);
        var offset = (list.page - 1) * api.PAGE_SIZE;
        var fragment = document.createDocumentFragment();
        result.records.forEach(function (record, index) {
          fragment.appendChild(recordRow(list, record, offset + index + 1));
        });
        body.appendChild(fragment);
        if (!result.records.length) {
          var empty = el('tr', 'empty');
          var cell = el('td', null, '没有记录');
          cell.colSpan = list.columns.length + 2;
          empty.appendChild(cell);
          body.appendChild(empty);
        }
        updatePager();
        status('', false);
      }, function (error) {
        if (seq === state.listSeq)
          failed(error);
      });
  }

  function recordRow(list, record, number) {
    var row = el('tr', 'record');
    row.tabIndex = 0;
    row.appendChild(el('td', 'num', number));
    list.columns.forEach(function (column, i) {
      row.appendChild(el('td', null, record['c' + i]));
    });
    row.appendChild(el('td', 'num', fileCount(record.fj)));
    var open = function () {
      openRecord(list.category.id, Number(list.level.level), text(record.id));
    };
    row.addEventListener('click', open);
    row.addEventListener('keydown', function (event) {
      if (event.key === 'Enter')
        open();
    });
    return row;
  }

  function pageCount() {
    var list = state.list;
    return list ? Math.max(1, Math.ceil(list.total / api.PAGE_SIZE)) : 1;
  }

  function updatePager() {
    var list = state.list;
    var pages = pageCount();
    $('pager-total').textContent = '共 ' + list.total + ' 条';
    $('pager-page').textContent = '第 ' + list.page + ' / ' + pages + ' 页';
    $('page-first').disabled = $('page-prev').disabled = list.page <= 1;
    $('page-next').disabled = $('page-last').disabled = list.page >= pages;
    $('page-input').max = String(pages);
    $('page-input').value = String(list.page);
    show($('pager'), true);
  }

  function goPage(page) {
    if (!state.list)
      return;
    page = Math.min(Math.max(1, Math.floor(page) || 1), pageCount());
    loadPage(page);
  }

  function onFilter(event) {
    event.preventDefault();
    var list = state.list;
    if (!list)
      return;
    var column = $('filter-column').value;
    var value = $('filter-value').value.trim();
    list.filters = column && value ? [{ columnid: column, condition: $('filter-condition').value, value: value }] : [];
    list.dcode = $('dir-select').value;
    loadPage(0);
  }

  function onFilterClear() {
    var list = state.list;
    if (!list)
      return;
    $('filter-value').value = '';
    $('dir-select').value = '';
    list.filters = [];
    list.dcode = '';
    loadPage(0);
  }

  // ---- one record with its files ---------------------------------------

  function closeRecord() {
    show($('record-dialog'), false);
  }

  // Shows a record. levelNumbers: the levels to try in order (a full-text hit does
  // not say which level its record is on).
  function openRecord(cid, levelNumbers, aid) {
    var entry = findCategory(cid);
    if (!entry) {
      status('档案门类不存在，请重新登录', true);
      return;
    }
    if (!Array.isArray(levelNumbers))
      levelNumbers = [levelNumbers];
    var fields = $('record-fields').tBodies[0];
    var files = $('record-files');
    clear(fields);
    clear(files);
    $('record-title').textContent = text(entry.category.name);
    setMessage($('record-message'), '正在加载……', false);
    show($('record-dialog'), true);

    var tryLevel = function (index, lastError) {
      if (index >= levelNumbers.length)
        return Promise.reject(lastError || new api.ApiError('没有记录', -1));
      var level = findLevel(entry.category, levelNumbers[index]);
      if (!level)
        return tryLevel(index + 1, lastError);
      var columns = chosenColumns(level, 'isshow', 'showOrder');
      if (!columns.length)
        return Promise.resolve({ level: level, columns: [], record: null });
      return api.archive(cid, Number(level.level), aid, columns.map(function (c) { return text(c.id); }))
        .then(function (record) {
          return { level: level, columns: columns, record: record };
        }, function (error) {
          if (error.code === -9999)
            throw error;
          return tryLevel(index + 1, error);
        });
    };

    tryLevel(0, null).then(function (found) {
      $('record-title').textContent = text(entry.category.name) + ' — ' + text(found.level.name);
      found.columns.forEach(function (column, i) {
        var row = el('tr');
        row.appendChild(el('th', null, column.name));
        row.appendChild(el('td', null, found.record ? found.record.values[i] : ''));
        fields.appendChild(row);
      });
      return api.attachments(cid, Number(found.level.level), [aid]);
    }).then(function (lists) {
      var names = lists[0] || [];
      names.forEach(function (name) { files.appendChild(fileItem(cid, name)); });
      if (!names.length)
        files.appendChild(el('li', 'empty', '没有电子文件'));
      setMessage($('record-message'), '', false);
    }, function (error) {
      if (error.code !== -9999)
        setMessage($('record-message'), error.message, true);
    });
  }

  function fileItem(cid, name) {
    var item = el('li', 'file');
    item.appendChild(el('span', 'file-name', name));
    var button = el('button', 'download', '下载');
    button.type = 'button';
    button.addEventListener('click', function () {
      button.disabled = true;
      setMessage($('record-message'), '', false);
      api.registerFile(cid, name).then(function (url) {
        var link = el('a');
        link.href = url;
        link.download = api.downloadKey(name);
        link.hidden = true;
        document.body.appendChild(link);
        link.click();
        document.body.removeChild(link);
      }, function (error) {
        if (error.code !== -9999)
          setMessage($('record-message'), error.message, true);
      }).finally(function () {
        button.disabled = false;
      });
    });
    item.appendChild(button);
    return item;
  }

  // ---- category choice of the searches -----------------------------------

  function buildCategoryChoice(container, prefix) {
    clear(container);
    container.appendChild(el('span', 'choice-title', '检索范围：'));
    state.categories.forEach(function (entry, i) {
      var label = el('label', 'choice');
      var box = el('input');
      box.type = 'checkbox';
      box.checked = true;
      box.value = text(entry.category.id);
      box.id = prefix + '-category-' + i;
      label.appendChild(box);
      label.appendChild(document.createTextNode(text(entry.unit.name) + ' / ' + text(entry.category.name)));
      container.appendChild(label);
    });
  }

  function chosenCategories(container) {
    var boxes = container.querySelectorAll('input[type=checkbox]');
    var ids = [];
    for (var i = 0; i < boxes.length; i++) {
      if (boxes[i].checked)
        ids.push(boxes[i].value);
    }
    return ids;
  }

  // ---- catalogue search --------------------------------------------------

  // The keyword and the chosen categories of a search form; null after telling
  // the user what is missing.
  function searchRequest(prefix) {
    var keyword = $(prefix + '-keyword').value.trim();
    if (!keyword) {
      status('查询关键字不能为空', true);
      return null;
    }
    var ids = chosenCategories($(prefix + '-categories'));
    if (!ids.length) {
      status('请选择检索的档案门类', true);
      return null;
    }
    return { keyword: keyword, ids: ids };
  }

  function onItemSearch(event) {
    event.preventDefault();
    var request = searchRequest('item');
    if (!request)
      return;
    var results = $('item-results');
    clear(results);
    $('item-summary').textContent = '';
    status('正在检索……', false);
    api.searchItem(request.keyword, request.ids).then(function (levels) {
      var found = 0;
      levels.forEach(function (entry) {
        var info = entry && entry.info ? entry.info : {};
        var records = Array.isArray(entry.records) ? entry.records : [];
        found += records.length;
        results.appendChild(itemGroup(info, records));
      });
      $('item-summary').textContent = found ? '共找到 ' + found + ' 条' : '没有找到符合条件的档案';
      status('', false);
    }, failed);
  }

  function itemGroup(info, records) {
    var group = el('section', 'result-group');
    group.appendChild(el('h3', null, text(info.name) + ' — ' + text(info.lvname) + '（' + records.length + ' 条）'));
    if (!records.length)
      return group;
    var keys = ROLE_KEYS.filter(function (key) {
      return records.some(function (record) { return Object.prototype.hasOwnProperty.call(record, key); });
    });
    var table = el('table', 'grid');
    var head = el('tr');
    head.appendChild(el('th', 'num', '序号'));
    keys.forEach(function (key) { head.appendChild(el('th', null, ROLE_NAMES[key])); });
    head.appendChild(el('th', 'num', '电子文件'));
    table.createTHead().appendChild(head);
    var body = table.createTBody();
    records.forEach(function (record, index) {
      var row = el('tr', 'record');
      row.tabIndex = 0;
      row.appendChild(el('td', 'num', index + 1));
      keys.forEach(function (key) { row.appendChild(el('td', null, record[key])); });
      row.appendChild(el('td', 'num', fileCount(record.fj)));
      var open = function () { openRecord(text(info.id), Number(info.lv), text(record.id)); };
      row.addEventListener('click', open);
      row.addEventListener('keydown', function (event) {
        if (event.key === 'Enter')
          open();
      });
      body.appendChild(row);
    });
    var wrap = el('div', 'table-wrap');
    wrap.appendChild(table);
    group.appendChild(wrap);
    return group;
  }

  // ---- full-text search --------------------------------------------------

  function clearFulltext() {
    state.fulltext = null;
    clear($('fulltext-results'));
    $('fulltext-summary').textContent = '';
    show($('fulltext-pager'), false);
  }

  function onFulltextSearch(event) {
    event.preventDefault();
    var request = searchRequest('fulltext');
    if (!request)
      return;
    clearFulltext();
    state.fulltext = { keyword: request.keyword, ids: request.ids, start: 0, total: 0 };
    loadHits(0);
  }

  function loadHits(start) {
    var search = state.fulltext;
    if (!search)
      return;
    status('正在检索……', false);
    api.searchFullText(search.keyword, search.ids, start, HITS_PER_PAGE).then(function (result) {
      if (search !== state.fulltext)
        return;
      search.start = start;
      search.total = result.total;
      var list = $('fulltext-results');
      clear(list);
      list.start = start + 1;
      result.hits.forEach(function (hit) { list.appendChild(hitItem(hit)); });
      $('fulltext-summary').textContent = '共找到 ' + result.total + ' 条';
      var pages = Math.max(1, Math.ceil(result.total / HITS_PER_PAGE));
      var page = Math.floor(start / HITS_PER_PAGE) + 1;
      $('fulltext-page').textContent = '第 ' + page + ' / ' + pages + ' 页';
      $('fulltext-prev').disabled = start <= 0;
      $('fulltext-next').disabled = start + HITS_PER_PAGE >= result.total;
      show($('fulltext-pager'), result.total > HITS_PER_PAGE);
      status(result.total ? '' : '没有找到符合条件的档案', false);
    }, failed);
  }

  // The excerpt with each occurrence of the search term marked.
  function summaryNode(summary, key) {
    var node = el('p', 'hit-summary');
    summary = text(summary);
    if (!key) {
      node.textContent = summary;
      return node;
    }
    var parts = summary.split(key);
    parts.forEach(function (part, i) {
      if (i > 0)
        node.appendChild(el('mark', null, key));
      if (part)
        node.appendChild(document.createTextNode(part));
    });
    return node;
  }

  function hitItem(hit) {
    var item = el('li', 'hit');
    var title = el('button', 'hit-title link-button', hit.ZTM ? hit.ZTM : '（无题名）');
    title.type = 'button';
    title.addEventListener('click', function () {
      var entry = findCategory(text(hit.CATID));
      var levels = entry ? levelsOf(entry.category).map(function (l) { return Number(l.level); }).reverse() : [];
      openRecord(text(hit.CATID), levels, text(hit.AID));
    });
    item.appendChild(title);
    var meta = el('div', 'hit-meta');
    var entry = findCategory(text(hit.CATID));
    if (entry)
      meta.appendChild(el('span', null, entry.category.name));
    ['DH', 'ND', 'BGQX', 'JQWT', 'ZRZ', 'RQ'].forEach(function (key) {
      if (hit[key])
        meta.appendChild(el('span', null, ROLE_NAMES[key] + '：' + text(hit[key])));
    });
    item.appendChild(meta);
    var key = Array.isArray(hit.summarykey) && hit.summarykey.length ? text(hit.summarykey[0]) : '';
    if (hit.summary)
      item.appendChild(summaryNode(hit.summary, key));
    return item;
  }

  // ---- wiring ------------------------------------------------------------

  document.addEventListener('DOMContentLoaded', function () {
    api.setReloginHandler(showLogin);
    $('login-form').addEventListener('submit', onLogin);
    $('logout').addEventListener('click', onLogout);
    var tabs = document.querySelectorAll('#tabs .tab');
    for (var i = 0; i < tabs.length; i++) {
      tabs[i].addEventListener('click', function (event) {
        status('', false);
        selectTab(event.currentTarget);
      });
    }
    $('filter-form').addEventListener('submit', onFilter);
    $('filter-clear').addEventListener('click', onFilterClear);
    $('page-first').addEventListener('click', function () { goPage(1); });
    $('page-prev').addEventListener('click', function () { goPage(state.list ? state.list.page - 1 : 1); });
    $('page-next').addEventListener('click', function () { goPage(state.list ? state.list.page + 1 : 1); });
    $('page-last').addEventListener('click', function () { goPage(pageCount()); });
    $('page-go').addEventListener('click', function () { goPage(Number($('page-input').value)); });
    $('page-input').addEventListener('keydown', function (event) {
      if (event.key === 'Enter')
        goPage(Number($('page-input').value));
    });
    $('record-close').addEventListener('click', closeRecord);
    $('record-dialog').addEventListener('click', function (event) {
      if (event.target === $('record-dialog'))
        closeRecord();
    });
    document.addEventListener('keydown', function (event) {
      if (event.key === 'Escape')
        closeRecord();
    });
    $('item-form').addEventListener('submit', onItemSearch);
    $('fulltext-form').addEventListener('submit', onFulltextSearch);
    $('fulltext-prev').addEventListener('click', function () {
      if (state.fulltext)
        loadHits(Math.max(0, state.fulltext.start - HITS_PER_PAGE));
    });
    $('fulltext-next').addEventListener('click', function () {
      if (state.fulltext)
        loadHits(state.fulltext.start + HITS_PER_PAGE);
    });
    showLogin('');
  });
})();
