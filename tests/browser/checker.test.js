'use strict';
// The browser check is only as good as its own checker: these cases show that
// it accepts a right output and names each kind of wrong one.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');
const { pageText, pageCharset, checkOutput, decode } = require('./escapes');
const { decodePng, pixelDifference } = require('./png');

const b = (s) => Buffer.from(s, 'latin1');
const u8 = (s) => Buffer.from(s, 'utf8');
const HEAD = '<SCRIPT LANGUAGE="Javascript">\r\n<!--\r\ndocument.write(unescape("';
const TAIL = '"))\r\n//--></SCRIPT>\r\n';

// Escapes a JavaScript string the way the program does, one item per code unit.
function esc(text) {
  let out = '';
  for (let i = 0; i < text.length; ++i) {
    const c = text.charCodeAt(i);
    out += c < 0x100 ? '%' + c.toString(16).toUpperCase().padStart(2, '0')
      : '%u' + c.toString(16).toUpperCase().padStart(4, '0');
  }
  return out;
}
const wrap = (e) => b(HEAD + e + TAIL);

test('page text follows the reading rules', () => {
  const cases = [
    ['empty file', '', ''],
    ['one line without a break', 'abc', '\r\nabc'],
    ['LF and CR LF give the same', 'a\nb\r\nc\n', '\r\na\r\nb\r\nc'],
    ['a lone CR is dropped', 'a\rb\n', '\r\nab'],
    ['an empty line gives CR LF alone', 'a\n\nb', '\r\na\r\n\r\nb'],
    ['Ctrl-Z at a line start ends the text', 'a\n\x1arest\nmore', '\r\na'],
    ['Ctrl-Z inside a line is kept', 'a\x1ab', '\r\na\x1ab'],
  ];
  for (const [name, file, want] of cases)
    assert.strictEqual(pageText(b(file)).toString('latin1'), want, name);
});

test('the charset is taken as a browser takes it', () => {
  const cases = [
    ['byte-order mark', '\xef\xbb\xbf<meta charset="gbk">', 936, 'utf-8'],
    ['meta charset', '<html><META CHARSET=GB2312>', 1252, 'gbk'],
    ['http-equiv', '<meta http-equiv="Content-Type" content="text/html; charset=windows-1252">', 936, 'windows-1252'],
    ['quoted with blanks', "<meta charset = ' utf-8 '>", 936, 'utf-8'],
    ['iso-8859-1 is read as windows-1252', '<meta charset=iso-8859-1>', 936, 'windows-1252'],
    ['nothing declared: the ANSI code page', '<html><body>', 936, 'gbk'],
    ['nothing declared under 1252', '<html><body>', 1252, 'windows-1252'],
    ['an unknown label counts as none', '<meta charset="x-nonesuch">', 936, 'gbk'],
    ['a declaration behind the first 1024 bytes counts as none', ' '.repeat(1024) + '<meta charset=utf-8>', 936, 'gbk'],
  ];
  for (const [name, file, cp, want] of cases)
    assert.strictEqual(pageCharset(b(file), cp).label, want, name);
});

test('windows-1252 is decoded with its own characters for 0x80 to 0x9F', () => {
  assert.strictEqual(decode(b('\x80\x93\x94\x97\xe9'), 'windows-1252'), '€“”—é');
});

test('a right output passes in every mode', () => {
  const cn = u8('<meta charset="utf-8"><body>中文 é<script>w("中")</script></body>x');
  const page = pageText(cn);
  const text = decode(page, 'utf-8');
  const s = text.indexOf('<body'), e = text.indexOf('</body>') + 7;
  const js = page.indexOf('<script>'), jsEnd = page.indexOf('</script>') + 9;
  const cases = [
    ['whole', Buffer.concat([b('<meta charset="utf-8">\r\n<HTML>\r\n'), wrap(esc(text)), b('</HTML>')])],
    ['body', Buffer.concat([page.subarray(0, page.indexOf('<body')), b('\r\n'), wrap(esc(text.slice(s, e))), b('x')])],
    ['script', page],
    ['allscripts', Buffer.concat([page.subarray(0, js), wrap(esc('<script>w("中")</script>')), page.subarray(jsEnd)])],
  ];
  for (const [mode, output] of cases) {
    const r = checkOutput({ source: cn, output, mode, ansiCodePage: 936 });
    assert.deepStrictEqual(r.problems, [], mode);
  }
});

test('wrong escaped strings are named', () => {
  const src = b('<p>\xe9</p>');  // no charset: code page 1252
  const text = '\r\n<p>é</p>';
  const whole = (e) => Buffer.concat([b('<HTML>\r\n'), wrap(e), b('</HTML>')]);
  const cases = [
    ['small hexadecimal digits', esc(text).replace('%3C', '%3c'), /not one escape per code unit/],
    ['a character left plain', esc(text).replace('%70', 'p'), /not one escape per code unit/],
    ['a small code unit in the long form', esc(text).replace('%E9', '%u00E9'), /%u00E9 should be written with two digits/],
    ['widened with another code page', esc('\r\n<p>\u95BF</p>'), /unescaped text differs at code unit 5/],
    ['a character lost', esc(text).replace('%E9', ''), /unescaped text differs/],
  ];
  for (const [name, e, want] of cases) {
    const r = checkOutput({ source: src, output: whole(e), mode: 'whole', ansiCodePage: 1252 });
    assert.ok(r.problems.some((p) => want.test(p)), `${name}: ${JSON.stringify(r.problems)}`);
  }
  const r = checkOutput({ source: src, output: Buffer.concat([b('<HTML>'), wrap(esc(text)), b('</HTML>')]), mode: 'whole', ansiCodePage: 1252 });
  assert.ok(r.problems.some((p) => /whole page: expected/.test(p)), 'missing CR LF behind <HTML>');
});

test('wrong cuts in body-only mode are named', () => {
  const src = b('<head></head><body>a</body>b</body>c');
  const page = pageText(src).toString('latin1');
  const cases = [
    ['no CR LF in front of the wrapper', b('\r\n<head></head>' + HEAD + esc('<body>a</body>') + TAIL + 'b</body>c'), /in front of the body/],
    ['span runs to the second end tag', b('\r\n<head></head>\r\n' + HEAD + esc('<body>a</body>b</body>') + TAIL + 'c'), /behind "<\/body>"|unescaped text differs/],
    ['page with both tags left alone', b(page), /body not encrypted/],
  ];
  for (const [name, output, want] of cases) {
    const r = checkOutput({ source: src, output, mode: 'body', ansiCodePage: 1252 });
    assert.ok(r.problems.some((p) => want.test(p)), `${name}: ${JSON.stringify(r.problems)}`);
  }
  const none = b('<body>no end tag');
  const changed = checkOutput({ source: none, output: b('<body>no end tag'), mode: 'body', ansiCodePage: 1252 });
  assert.ok(changed.problems.some((p) => /did not come back unchanged/.test(p)), 'lost leading CR LF');
});

test('wrong blocks in script-only mode are named', () => {
  const src = b('<script>a()</script><p>x</p><script language=js>b()</script>y');
  const page = pageText(src).toString('latin1');
  const block = '<script language=js>b()</script>';
  const cases = [
    ['a qualifying block left plain', b(page), /left plain/],
    ['plain text changed', b(page.replace('<p>x</p>', '<p>X</p>').replace(block, HEAD + esc(block) + TAIL)), /not the page's own bytes/],
    ['the block of the new form encrypted', b('\r\n' + HEAD + esc('<script>a()</script>') + TAIL + '<p>x</p>' + HEAD + esc(block) + TAIL + 'y'),
      /does not stand where a "<script language=" block starts/],
    ['text behind the last block lost', b(page.replace(block + 'y', HEAD + esc(block) + TAIL)), /does not cover the whole page/],
  ];
  for (const [name, output, want] of cases) {
    const r = checkOutput({ source: src, output, mode: 'script', ansiCodePage: 1252 });
    assert.ok(r.problems.some((p) => want.test(p)), `${name}: ${JSON.stringify(r.problems)}`);
  }
  const right = b(page.replace(block, HEAD + esc(block) + TAIL));
  assert.deepStrictEqual(checkOutput({ source: src, output: right, mode: 'script', ansiCodePage: 1252 }).problems, []);
});

test('a byte-order mark must lead the output and stay out of the escaped text', () => {
  const src = Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), u8('<p>中</p>')]);
  const text = '\r\n<p>中</p>';
  const good = Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), b('<HTML>\r\n'), wrap(esc(text)), b('</HTML>')]);
  assert.deepStrictEqual(checkOutput({ source: src, output: good, mode: 'whole', ansiCodePage: 936 }).problems, []);
  const noMark = Buffer.concat([b('<HTML>\r\n'), wrap(esc(text)), b('</HTML>')]);
  assert.ok(checkOutput({ source: src, output: noMark, mode: 'whole', ansiCodePage: 936 }).problems
    .some((p) => /byte-order mark is not the first bytes/.test(p)));
  const markInside = Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), b('<HTML>\r\n'), wrap(esc('\r\n\uFEFF<p>中</p>')), b('</HTML>')]);
  assert.ok(checkOutput({ source: src, output: markInside, mode: 'whole', ansiCodePage: 936 }).problems
    .some((p) => /unescaped text differs/.test(p)));
});

test('whole-page output starts with the page\'s own doctype, and only with one that leads the page', () => {
  const doctype = '<!DOCTYPE html PUBLIC "-//W3C//DTD HTML 4.01//EN"\r\n "http://www.w3.org/TR/html4/strict.dtd">';
  const whole = (head, text) => Buffer.concat([b(head), b('<HTML>\r\n'), wrap(esc(text)), b('</HTML>')]);
  const cases = [
    ['doctype first', `${doctype}\n<p>x`, `${doctype}\r\n`],
    ['behind an XML declaration and comments', `<?xml version="1.0"?>\n<!-- a > b -->\n<!-->${doctype}\n<p>`, `${doctype}\r\n`],
    ['behind an element', `<p>a</p><!DOCTYPE html>`, ''],
    ['behind text', `x<!DOCTYPE html>`, ''],
    ['in an unclosed comment', `<!-- <!DOCTYPE html>`, ''],
  ];
  for (const [name, source, head] of cases) {
    const text = pageText(b(source)).toString('latin1');
    const src = b(source);
    assert.deepStrictEqual(checkOutput({ source: src, output: whole(head, text), mode: 'whole', ansiCodePage: 1252 }).problems, [], name);
    const wrong = head ? '' : '<!DOCTYPE html>\r\n';
    assert.ok(checkOutput({ source: src, output: whole(wrong, text), mode: 'whole', ansiCodePage: 1252 }).problems
      .some((p) => /whole page: expected/.test(p)), `${name}: the other head passes`);
  }
});

test('whole-page output carries the page\'s charset declaration behind the doctype', () => {
  const whole = (head, source) => Buffer.concat([b(head), b('<HTML>\r\n'), wrap(esc(pageText(b(source)).toString('latin1'))), b('</HTML>')]);
  const cases = [
    ['meta charset', '<!DOCTYPE html>\n<meta charset="windows-1252"><p>x', '<!DOCTYPE html>\r\n<meta charset="windows-1252">\r\n'],
    ['http-equiv in capitals over two lines', '<META HTTP-EQUIV=Content-Type\nCONTENT="text/html; CHARSET=windows-1252">',
      '<META HTTP-EQUIV=Content-Type\r\nCONTENT="text/html; CHARSET=windows-1252">\r\n'],
    ['an unknown label', '<meta charset=klingon>', '<meta charset=klingon>\r\n'],
    ['the one behind a comment', '<!-- <meta charset=utf-8> --><meta charset=windows-1252>', '<meta charset=windows-1252>\r\n'],
    ['none from byte 1024 on', ' '.repeat(1024) + '<meta charset=windows-1252>', ''],
    ['none behind a Ctrl-Z line', '<p>\n\x1a<meta charset=windows-1252>', ''],
    ['a meta that names none', '<meta name=x content=y>', ''],
  ];
  for (const [name, source, head] of cases) {
    assert.deepStrictEqual(checkOutput({ source: b(source), output: whole(head, source), mode: 'whole', ansiCodePage: 1252 }).problems, [], name);
    assert.ok(checkOutput({ source: b(source), output: whole(head ? '' : '<meta charset=x>\r\n', source), mode: 'whole', ansiCodePage: 1252 }).problems
      .some((p) => /whole page: expected/.test(p)), `${name}: the other head passes`);
  }
});

test('wrong blocks in all-scripts mode are named', () => {
  const src = b('<script>a("</script")</script><!-- <script>c()</script> --><script src=x></script><p>y</p>');
  const page = pageText(src).toString('latin1');
  const block = '<script>a("</script")</script>';
  const right = b(page.replace(block, HEAD + esc(block) + TAIL));
  assert.deepStrictEqual(checkOutput({ source: src, output: right, mode: 'allscripts', ansiCodePage: 1252 }).problems, []);
  const cases = [
    ['an inline script left plain', b(page), /inline script left plain/],
    ['plain text changed', b(page.replace('<p>y</p>', '<p>Y</p>').replace(block, HEAD + esc(block) + TAIL)), /not the page's own bytes/],
    ['a string that is no script element', b(page.replace('<p>y</p>', HEAD + esc('<p>y</p>') + TAIL)), /does not stand where a script element starts/],
    ['a block cut short', b(page.replace(block, HEAD + esc('<script>a("</script') + TAIL + '")</script>')), /no script element of the page/],
  ];
  for (const [name, output, want] of cases) {
    const r = checkOutput({ source: src, output, mode: 'allscripts', ansiCodePage: 1252 });
    assert.ok(r.problems.some((p) => want.test(p)), `${name}: ${JSON.stringify(r.problems)}`);
  }
});

test('PNG pictures decode to the pixels ImageMagick reads from them', (t) => {
  const convert = '/usr/bin/convert';
  if (!fs.existsSync(convert)) { t.skip('ImageMagick is not installed'); return; }
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvex-png-'));
  try {
    // A plasma picture makes the encoder use every row filter.
    const types = [['grey', 0], ['RGB', 2], ['palette', 3], ['grey and alpha', 4], ['RGBA', 6]];
    for (const [name, type] of types) {
      const file = path.join(dir, `t${type}.png`);
      const args = ['-size', '61x47', 'plasma:fractal'];
      if (type === 0 || type === 4) args.push('-colorspace', 'Gray');
      if (type === 4 || type === 6) args.push('-alpha', 'set', '-channel', 'A', '-evaluate', 'set', '50%', '+channel');
      if (type === 3) args.push('-colors', '40');
      args.push('-define', `png:color-type=${type}`, '-define', 'png:bit-depth=8', file);
      execFileSync(convert, args);
      const raw = execFileSync(convert, [file, '-depth', '8', 'rgba:-']);
      const img = decodePng(fs.readFileSync(file));
      assert.strictEqual(img.width, 61, name);
      assert.strictEqual(img.height, 47, name);
      assert.ok(Buffer.from(img.rgba.buffer, img.rgba.byteOffset, img.rgba.length).equals(raw), `${name}: pixels differ`);
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('pixel difference counts changed pixels and the area outside the common part', () => {
  const img = (w, h, fill = 0) => ({ width: w, height: h, rgba: new Uint8Array(w * h * 4).fill(fill) });
  const a = img(4, 2), c = img(4, 2);
  c.rgba[4 * 5 + 1] = 9;  // one channel of one pixel
  const cases = [
    ['same pictures', a, img(4, 2), 0],
    ['one pixel of eight', a, c, 1 / 8],
    ['one picture taller', a, img(4, 4), 8 / 16],
    ['nothing alike', a, img(4, 2, 255), 1],
  ];
  for (const [name, x, y, want] of cases) assert.strictEqual(pixelDifference(x, y), want, name);
  assert.throws(() => decodePng(b('GIF89a')), /not a PNG/);
});
