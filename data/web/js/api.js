// The JSON protocol of the web service: every call is one POST of an envelope to
// "/webservices"; a session runs one request at a time, so calls are queued here
// and sent one after another.
(function (global) {
  'use strict';

  var APPID = 'vesk';
  var PAGE_SIZE = 5000;        // records per getarchives page
  var BUSY_RETRIES = 5;        // a refused-as-busy call is sent again this often
  var BUSY_DELAY_MS = 300;
  var TIMEOUT_MS = 120000;

  // An error of a call: the server's text and code (-9999: log in again, -9998: busy).
  function ApiError(message, code) {
    this.name = 'ApiError';
    this.message = message;
    this.code = code;
  }
  ApiError.prototype = Object.create(Error.prototype);
  ApiError.prototype.constructor = ApiError;

  var token = '';
  var queue = Promise.resolve();
  var onRelogin = null;

  function delay(ms) {
    return new Promise(function (resolve) { setTimeout(resolve, ms); });
  }

  function post(envelope) {
    var controller = typeof AbortController === 'function' ? new AbortController() : null;
    var timer = controller ? setTimeout(function () { controller.abort(); }, TIMEOUT_MS) : null;
    return fetch('/webservices', {
      method: 'POST',
      credentials: 'same-origin',
      cache: 'no-store',
      headers: { 'Content-Type': 'application/json;charset=utf-8' },
      body: JSON.stringify(envelope),
      signal: controller ? controller.signal : undefined
    }).then(function (response) {
      if (!response.ok)
        throw new ApiError('服务器错误（HTTP ' + response.status + '）', -1);
      return response.json();
    }, function (error) {
      if (error && error.name === 'AbortError')
        throw new ApiError('服务器响应超时', -1);
      throw new ApiError('无法连接服务器', -1);
    }).finally(function () {
      if (timer)
        clearTimeout(timer);
    });
  }

  function send(cmd, args, attempt) {
    var envelope = { appid: APPID, cmd: cmd, count: args ? args.length : 0 };
    if (args)
      envelope.args = args;
    if (token)
      envelope.token = token;
    return post(envelope).then(function (reply) {
      if (!reply || typeof reply !== 'object' || reply.appid !== APPID)
        throw new ApiError('服务器拒绝了请求', -1);
      var code = typeof reply.code === 'number' ? reply.code : -1;
      if (code === 0)
        return reply;
      if (code === -9998 && attempt < BUSY_RETRIES)
        return delay(BUSY_DELAY_MS).then(function () { return send(cmd, args, attempt + 1); });
      var message = typeof reply.msg === 'string' && reply.msg ? reply.msg : '未知错误';
      if (code === -9998)
        message = '服务器正忙，请稍后再试';
      if (code === -9999) {
        token = '';
        message = '登录已失效，请重新登录';
        if (onRelogin)
          onRelogin(message);
      }
      throw new ApiError(message, code);
    });
  }

  // Queues one call; resolves with the reply envelope, rejects with an ApiError.
  function call(cmd, args) {
    var result = queue.then(function () { return send(cmd, args, 0); });
    queue = result.catch(function () {});
    return result;
  }

  function resultOf(reply) {
    return Array.isArray(reply.result) ? reply.result : [];
  }

  function text(value) {
    return value === undefined || value === null ? '' : String(value);
  }

  var api = {
    PAGE_SIZE: PAGE_SIZE,
    ApiError: ApiError,

    setReloginHandler: function (handler) { onRelogin = handler; },
    loggedIn: function () { return token !== ''; },
    forget: function () { token = ''; },

    // Resolves with { username, appname, unitname, menus }.
    login: function (loginName, password) {
      token = '';
      return call('login', [{ loginname: loginName, password: password }]).then(function (reply) {
        var info = resultOf(reply)[0] || {};
        token = text(info.token);
        if (!token)
          throw new ApiError('服务器没有返回登录令牌', -1);
        return {
          username: text(info.username),
          appname: text(info.appname),
          unitname: text(info.unitname),
          menus: text(info.menus)
        };
      });
    },

    // The catalogue root: { name, id, templates, uints }.
    categories: function () {
      return call('archivescategorys', null).then(function (reply) {
        return resultOf(reply)[0] || { uints: [], templates: [] };
      });
    },

    // One page of a level. page 0 asks for the total too (records of page 1).
    // Resolves with { total (or -1), records }.
    archives: function (cid, level, cols, filters, dcode, page) {
      var query = { cid: cid, le: level, cols: cols };
      if (filters && filters.length)
        query.filters = filters;
      if (dcode)
        query.dcode = dcode;
      if (page > 0)
        query.curPage = page;
      return call('getarchives', [query]).then(function (reply) {
        var list = resultOf(reply);
        var total = -1;
        if (list.length && list[0] && typeof list[0].totalRecordsCount === 'number' && page <= 0) {
          total = list[0].totalRecordsCount;
          list = list.slice(1);
        }
        return { total: total, records: list };
      });
    },

    // One record: resolves with { id, fj, values } (values in the order of columnIds).
    archive: function (cid, level, aid, columnIds) {
      return call('getarchive', [{ cid: cid, le: level, aid: aid, cols: columnIds }]).then(function (reply) {
        var list = resultOf(reply);
        return { id: text(list[0]), fj: Number(list[1]) || 0, values: list.slice(2).map(text) };
      });
    },

    // Stored file names of each record id, in the order of ids.
    attachments: function (cid, level, ids) {
      return call('getattachment', [{ cid: cid, le: level, ids: ids }]).then(function (reply) {
        return resultOf(reply).map(function (files) {
          return Array.isArray(files) ? files.map(text) : [];
        });
      });
    },

    // Registers a file for download; resolves with its download address.
    registerFile: function (cid, fileName) {
      return call('getfile', [{ cid: cid, filename: fileName }]).then(function () {
        return api.downloadUrl(fileName);
      });
    },

    downloadKey: function (fileName) {
      var slash = fileName.lastIndexOf('/');
      return slash >= 0 ? fileName.substring(slash + 1) : fileName;
    },

    downloadUrl: function (fileName) {
      return '/getfile/' + encodeURIComponent(api.downloadKey(fileName));
    },

    // Full-text search: resolves with { total, hits }.
    searchFullText: function (keyword, categoryIds, start, count) {
      return call('searchfulltext', [{ start: start, count: count }, keyword, categoryIds]).then(function (reply) {
        var list = resultOf(reply);
        var total = 0;
        if (list.length && list[0] && typeof list[0].totalRecordsCount === 'number') {
          total = list[0].totalRecordsCount;
          list = list.slice(1);
        }
        return { total: total, hits: list };
      });
    },

    // Catalogue search: resolves with the list of { info, records } per level.
    searchItem: function (keyword, categoryIds) {
      return call('searchitem', [keyword, categoryIds]).then(resultOf);
    }
  };

  global.VeskApi = api;
})(window);
