document.write("<p id=\"helper\">Written by helper.js, an external script.</p>");
