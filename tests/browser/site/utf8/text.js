// No charset of its own: the page's decides how it is read.
document.write('<p id="from-script">脚本写出：《中文》 café</p>');
