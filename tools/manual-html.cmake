# MANUAL.html from docs/MANUAL.md: cmark-gfm's HTML, with tables, in a page of its own, so that
# a double-click on a PC without a Markdown viewer shows the manual
# formatted.  cmake -DCMARK=<cmark-gfm> -DINPUT=<MANUAL.md> -DOUTPUT=<MANUAL.html> -P manual-html.cmake
execute_process(COMMAND ${CMARK} --to html --extension table ${INPUT} OUTPUT_VARIABLE body RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmark failed on ${INPUT}")
endif()
file(WRITE ${OUTPUT} "<!DOCTYPE html>
<html lang=\"en\">
<head>
<meta charset=\"utf-8\">
<title>Quorvel — user's manual</title>
<style>
body { font-family: Segoe UI, Arial, sans-serif; max-width: 60em; margin: 2em auto; padding: 0 1em; line-height: 1.4; }
code, pre { font-family: Consolas, monospace; background: #f4f4f4; }
pre { padding: 0.6em; overflow-x: auto; }
table { border-collapse: collapse; }
th, td { border: 1px solid #bbb; padding: 0.3em 0.6em; text-align: left; vertical-align: top; }
</style>
</head>
<body>
${body}</body>
</html>
")
