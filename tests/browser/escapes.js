'use strict';
// An independent reading of an encrypted page: find each script wrapper,
// turn its escaped string back with the browser's own unescape(), and hold it
// against the piece of the source page it stands for, decoded with the
// charset a browser would pick for that page.

const WRAPPER_HEAD = Buffer.from('<SCRIPT LANGUAGE="Javascript">\r\n<!--\r\ndocument.write(unescape("', 'latin1');
const WRAPPER_TAIL = Buffer.from('"))\r\n//--></SCRIPT>\r\n', 'latin1');
const BOM = Buffer.from([0xef, 0xbb, 0xbf]);
const CRLF = Buffer.from('\r\n', 'latin1');

// The text the program reads from a file: each line behind CR LF, LF or
// CR LF ends a line, a lone CR is dropped, Ctrl-Z at a line start ends it.
function pageText(bytes) {
  const out = [];
  let i = 0;
  while (i < bytes.length) {
    if (bytes[i] === 0x1a) break;
    out.push(0x0d, 0x0a);
    while (i < bytes.length && bytes[i] !== 0x0a) {
      if (bytes[i] !== 0x0d) out.push(bytes[i]);
      ++i;
    }
    if (i < bytes.length) ++i;
  }
  return Buffer.from(out);
}

// Labels a page may declare, as TextDecoder names the decoder a browser uses.
const LABELS = {
  'utf-8': 'utf-8', utf8: 'utf-8',
  gbk: 'gbk', gb2312: 'gbk', gb_2312: 'gbk', 'x-gbk': 'gbk', cp936: 'gbk', gb18030: 'gb18030',
  big5: 'big5', shift_jis: 'shift_jis', sjis: 'shift_jis', 'euc-kr': 'euc-kr',
  'iso-8859-1': 'windows-1252', latin1: 'windows-1252', 'us-ascii': 'windows-1252',
};
for (let n = 1250; n <= 1258; ++n) LABELS[`windows-${n}`] = LABELS[`cp${n}`] = `windows-${n}`;

const ANSI = { 936: 'gbk', 1252: 'windows-1252' };

// How a browser (and the program) decides a page's encoding: a UTF-8 byte
// order mark, else a charset declared in a <meta> of the first 1024 bytes,
// else the system's ANSI code page.
function pageCharset(fileBytes, ansiCodePage) {
  if (fileBytes.subarray(0, 3).equals(BOM)) return { label: 'utf-8', by: 'byte-order mark' };
  const head = fileBytes.subarray(0, 1024).toString('latin1');
  const m = /<meta\b[^>]*?charset\s*=\s*["']?\s*([A-Za-z0-9_.:-]+)/i.exec(head);
  if (m) {
    const label = LABELS[m[1].toLowerCase()];
    if (label) return { label, by: `declared ${m[1]}` };
  }
  const label = ANSI[ansiCodePage];
  if (!label) throw new Error(`no decoder known for code page ${ansiCodePage}`);
  return { label, by: `ANSI code page ${ansiCodePage}` };
}

// Node's TextDecoder takes windows-1252 for ISO-8859-1 and turns 0x80 to
// 0x9F into control characters, so that one is decoded here.
const CP1252_HIGH = '\u20AC\u0081\u201A\u0192\u201E\u2026\u2020\u2021\u02C6\u2030\u0160\u2039\u0152\u008D\u017D\u008F' +
  '\u0090\u2018\u2019\u201C\u201D\u2022\u2013\u2014\u02DC\u2122\u0161\u203A\u0153\u009D\u017E\u0178';

function decode(bytes, label) {
  if (label === 'windows-1252') {
    let s = '';
    for (let i = 0; i < bytes.length; i += 8192) {
      s += String.fromCharCode(...Array.from(bytes.subarray(i, i + 8192),
        (b) => (b >= 0x80 && b < 0xa0 ? CP1252_HIGH.charCodeAt(b - 0x80) : b)));
    }
    return s;
  }
  return new TextDecoder(label, { ignoreBOM: true }).decode(bytes);
}

function lower(buf) {
  return buf.toString('latin1').replace(/[A-Z]+/g, (s) => s.toLowerCase());
}

// Splits an output into plain byte runs and escaped strings:
// [plain0, esc1, plain1, esc2, ..., plainN].
function splitWrappers(out) {
  const parts = [];
  let at = 0;
  for (;;) {
    const h = out.indexOf(WRAPPER_HEAD, at);
    if (h < 0) break;
    const e = out.indexOf(WRAPPER_TAIL, h + WRAPPER_HEAD.length);
    if (e < 0) break;
    parts.push(out.subarray(at, h));
    parts.push(out.subarray(h + WRAPPER_HEAD.length, e).toString('latin1'));
    at = e + WRAPPER_TAIL.length;
  }
  parts.push(out.subarray(at));
  return parts;
}

const ESCAPED = /^(?:%[0-9A-F]{2}|%u[0-9A-F]{4})*$/;

// Problems with the form of one escaped string: anything left plain, small
// hexadecimal digits, or a code unit written in the form of the other size.
function escapeFormProblems(e) {
  if (!ESCAPED.test(e)) {
    const bad = e.replace(/%u[0-9A-F]{4}|%[0-9A-F]{2}/g, '');
    return [`not one escape per code unit (stray ${JSON.stringify(bad.slice(0, 20))})`];
  }
  const wide = e.match(/%u[0-9A-F]{4}/g) || [];
  const narrow = wide.filter((u) => parseInt(u.slice(2), 16) < 0x100);
  return narrow.length ? [`${narrow[0]} should be written with two digits`] : [];
}

function firstDiff(a, b) {
  let i = 0;
  while (i < a.length && i < b.length && a[i] === b[i]) ++i;
  const show = (s) => JSON.stringify(s.slice(Math.max(0, i - 15), i + 25));
  return `differs at code unit ${i}: got ${show(a)}, source has ${show(b)}`;
}

// The page's doctype declaration when only blanks, comments and an XML
// declaration stand before it: whole-page output puts it in front.
const LEADING_DOCTYPE = /^(?:[ \t\n\f\r]|<!--(?:-?>|[\s\S]*?-->)|<\?xml[^>]*>)*(<!doctype[^>]*>)/i;
function leadingDoctype(page) {
  const m = LEADING_DOCTYPE.exec(page.toString('latin1'));
  return m ? Buffer.from(m[1], 'latin1') : Buffer.alloc(0);
}

// The page's charset declaration as whole-page output puts it in front: the
// first <meta> that names a charset among the file's first 1024 bytes
// (comments passed over, as a browser's prescan passes them), as it stands
// in the page text; none when the text ends before it.
function charsetDeclaration(fileBytes) {
  const text = fileBytes.toString('latin1');
  const tags = /<!--[\s\S]*?(?:-->|$)|<meta[\t\n\f\r \/][^>]*(>?)/gi;
  let m;
  while ((m = tags.exec(text)) && m.index < 1024) {
    if (m[0].startsWith('<!--')) continue;
    const inWindow = m[0].slice(0, 1024 - m.index);
    if (!/charset\s*=\s*["']?[^\s"';>\/]/i.test(inWindow)) continue;
    if (!m[1]) return Buffer.alloc(0);
    const before = fileBytes.subarray(fileBytes.subarray(0, 3).equals(BOM) ? 3 : 0, m.index + m[0].length);
    if (before[0] === 0x1a || before.includes('\n\x1a', 0, 'latin1')) return Buffer.alloc(0);
    return Buffer.from(m[0].replace(/\r/g, '').replace(/\n/g, '\r\n'), 'latin1');
  }
  return Buffer.alloc(0);
}

// Checks one output against its source file. mode: whole, body, script,
// allscripts.
// Returns { pieces, problems[] }.
function checkOutput({ source, output, mode, ansiCodePage }) {
  const problems = [];
  const charset = pageCharset(source, ansiCodePage);
  const hasBom = source.subarray(0, 3).equals(BOM);
  // The mark leads the output, ahead of everything, and is not part of the
  // page text that is transformed.
  let page = pageText(hasBom ? source.subarray(3) : source);
  let out = output;
  if (hasBom) {
    if (!out.subarray(0, 3).equals(BOM)) problems.push('byte-order mark is not the first bytes of the output');
    else out = out.subarray(3);
  }
  const parts = splitWrappers(out);
  const pieces = (parts.length - 1) / 2;
  const samePiece = (escaped, bytes, where) => {
    problems.push(...escapeFormProblems(escaped).map((p) => `${where}: ${p}`));
    const got = unescape(escaped);
    const want = decode(bytes, charset.label);
    if (got !== want) problems.push(`${where}: unescaped text ${firstDiff(got, want)} (decoded as ${charset.label}, ${charset.by})`);
  };

  if (mode === 'whole') {
    const doctype = leadingDoctype(page);
    const declaration = charsetDeclaration(source);
    const line = (x) => (x.length ? [x, CRLF] : []);
    const head = Buffer.concat([...line(doctype), ...line(declaration), Buffer.from('<HTML>\r\n', 'latin1')]);
    const tail = Buffer.from('</HTML>', 'latin1');
    if (pieces !== 1 || !parts[0].equals(head) || !parts[2].equals(tail))
      problems.push(`whole page: expected ${doctype.length ? 'the page\'s doctype, CR LF, ' : ''}` +
        `${declaration.length ? 'its charset declaration, CR LF, ' : ''}"<HTML>" CR LF, one wrapper, "</HTML>"; found ${pieces} wrappers` +
        (pieces === 1 && !parts[0].equals(head) ? ` behind ${JSON.stringify(parts[0].toString('latin1').slice(0, 80))}` : ''));
    if (pieces >= 1) samePiece(parts[1], page, 'whole page');
    return { pieces, problems, charset };
  }

  if (mode === 'body') {
    const low = lower(page);
    const s = low.indexOf('<body');
    const e = s < 0 ? -1 : low.indexOf('</body>', s);
    if (pieces === 0) {
      if (s >= 0 && e >= 0) problems.push('body not encrypted although the page has "<body" and "</body>"');
      if (!out.equals(page)) problems.push('a page with nothing to encrypt did not come back unchanged');
      return { pieces, problems, charset };
    }
    if (pieces !== 1) problems.push(`body-only: ${pieces} wrappers`);
    const before = parts[0], after = parts[parts.length - 1];
    if (s < 0 || e < 0) {
      problems.push('body encrypted although the page lacks "<body" or "</body>"');
      return { pieces, problems, charset };
    }
    const want = Buffer.concat([page.subarray(0, s), CRLF]);
    if (!before.equals(want)) problems.push('body-only: the text in front of the body is not the page\'s own followed by CR LF');
    if (!after.equals(page.subarray(e + 7))) problems.push('body-only: the text behind "</body>" is not the page\'s own');
    samePiece(parts[1], page.subarray(s, e + 7), 'body');
    return { pieces, problems, charset };
  }

  // The script modes: plain runs must be the page's own bytes, in order,
  // and each escaped string a block that starts where the plain run ends.
  const low = lower(page);
  const all = mode === 'allscripts';
  const label = all ? 'all scripts' : 'script-only';
  // Where the block of wrapper n that starts at pos ends, or -1 (said).
  const blockEnd = all
    ? (escaped, pos, n) => {
      if (!/^<script[\t\n\f\r \/>]/.test(low.slice(pos, pos + 8))) {
        problems.push(`all scripts: wrapper ${n} does not stand where a script element starts`);
        return -1;
      }
      // The element may hold "</script>" that does not end it: it runs to
      // the end tag at which the string and the page agree.
      const got = unescape(escaped);
      const ends = /<\/script(?:[\t\n\f\r \/][^>]*)?>/g;
      ends.lastIndex = pos;
      for (let m; (m = ends.exec(low));) {
        if (decode(page.subarray(pos, m.index + m[0].length), charset.label) !== got) continue;
        problems.push(...escapeFormProblems(escaped).map((p) => `script block ${n}: ${p}`));
        return m.index + m[0].length;
      }
      problems.push(`all scripts: wrapper ${n} is no script element of the page (decoded as ${charset.label})`);
      return -1;
    }
    : (escaped, pos, n) => {
      if (!low.startsWith('<script language=', pos)) {
        problems.push(`script-only: wrapper ${n} does not stand where a "<script language=" block starts`);
        return -1;
      }
      const end = low.indexOf('</script>', pos);
      if (end < 0) {
        problems.push(`script-only: wrapper ${n} stands for a block without "</script>"`);
        return -1;
      }
      samePiece(escaped, page.subarray(pos, end + 9), `script block ${n}`);
      return end + 9;
    };
  // What a plain run must not hold: a block the mode takes.
  const plainCheck = all
    ? (plain, pos) => {
      // No common inline script outside a comment.
      const bare = plain.toString('latin1').replace(/<!--[\s\S]*?(?:-->|$)/g, '')
        .search(/<script(?:\s+type=["']?(?:text|application)\/javascript["']?)?\s*>/i);
      if (bare >= 0) problems.push(`all scripts: an inline script left plain at byte ${pos + bare}`);
    }
    : (plain, pos) => {
      // Unless "script language=" also stands outside a tag, a start tag
      // with an end tag behind it is a block that the passes encrypt.
      const open = low.slice(pos, pos + plain.length).indexOf('<script language=');
      if (open >= 0 && low.indexOf('</script>', pos + open) >= 0)
        problems.push(`script-only: a "<script language=" block was left plain at byte ${pos + open}`);
    };
  let pos = 0;
  for (let k = 0; k < parts.length; ++k) {
    if (k % 2 === 0) {
      const plain = parts[k];
      if (!page.subarray(pos, pos + plain.length).equals(plain)) {
        problems.push(`${label}: plain text ${k / 2} is not the page's own bytes`);
        return { pieces, problems, charset };
      }
      plainCheck(plain, pos);
      pos += plain.length;
    } else {
      pos = blockEnd(parts[k], pos, (k + 1) / 2);
      if (pos < 0) return { pieces, problems, charset };
    }
  }
  if (pos !== page.length) problems.push(`${label}: the output does not cover the whole page`);
  return { pieces, problems, charset };
}

module.exports = { pageText, pageCharset, charsetDeclaration, splitWrappers, checkOutput, escapeFormProblems, decode };
