# MANUAL.html from docs/MANUAL.md: cmark-gfm's HTML, with tables, in a page of its own, so that
# a double-click on a PC without a Markdown viewer shows the manual
# formatted.  Every heading gets an id made from its text, the page opens
# with a contents list of the chapters and their sections, and each
# reference of the form see "<heading>" becomes a link to that heading.
# cmake -DCMARK=<cmark-gfm> -DINPUT=<MANUAL.md> -DOUTPUT=<MANUAL.html> -P manual-html.cmake
cmake_minimum_required(VERSION 3.20)
execute_process(COMMAND ${CMARK} --to html --extension table ${INPUT} OUTPUT_VARIABLE body RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmark failed on ${INPUT}")
endif()

# The text of a piece of HTML as a reader sees it, in lower case, for
# comparing a reference with a heading.
function(plain_text html out)
  string(REGEX REPLACE "<[^>]*>" "" text "${html}")
  string(REPLACE "&quot;" "\"" text "${text}")
  string(REPLACE "&amp;" "&" text "${text}")
  string(REPLACE "&lt;" "<" text "${text}")
  string(REPLACE "&gt;" ">" text "${text}")
  string(REPLACE ";" "," text "${text}")
  string(REGEX REPLACE "[ \t\r\n]+" " " text "${text}")
  string(STRIP "${text}" text)
  string(TOLOWER "${text}" text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Headings: each gets an id; the contents list holds levels 2 and 3.
set(rest "${body}")
set(page "")
set(contents "")
set(taken "|contents|")
set(heading_texts "")
set(heading_ids "")
while(TRUE)
  string(REGEX MATCH "<h[1-6]>" open "${rest}")
  if(open STREQUAL "")
    break()
  endif()
  string(FIND "${rest}" "${open}" position)
  string(SUBSTRING "${rest}" 0 ${position} before)
  string(APPEND page "${before}")
  string(SUBSTRING "${open}" 2 1 level)
  math(EXPR position "${position} + 4")
  string(SUBSTRING "${rest}" ${position} -1 rest)
  string(FIND "${rest}" "</h${level}>" end)
  if(end LESS 0)
    message(FATAL_ERROR "an unclosed heading in the HTML of ${INPUT}")
  endif()
  string(SUBSTRING "${rest}" 0 ${end} inner)
  math(EXPR end "${end} + 5")
  string(SUBSTRING "${rest}" ${end} -1 rest)

  plain_text("${inner}" text)
  string(REGEX REPLACE "[^a-z0-9]+" "-" slug "${text}")
  string(REGEX REPLACE "^-+" "" slug "${slug}")
  string(REGEX REPLACE "-+$" "" slug "${slug}")
  if(slug STREQUAL "")
    set(slug "section")
  endif()
  set(id "${slug}")
  set(n 2)
  while(taken MATCHES "\\|${id}\\|")
    set(id "${slug}-${n}")
    math(EXPR n "${n} + 1")
  endwhile()
  string(APPEND taken "${id}|")
  list(APPEND heading_texts "${text}")
  list(APPEND heading_ids "${id}")
  string(APPEND page "<h${level} id=\"${id}\">${inner}</h${level}>")
  if(level EQUAL 2 OR level EQUAL 3)
    string(APPEND contents "<li class=\"level${level}\"><a href=\"#${id}\">${inner}</a></li>\n")
  endif()
endwhile()
string(APPEND page "${rest}")

# References: see "<the start of a heading's text>" links to the first
# heading that begins so.
list(LENGTH heading_ids heading_count)
math(EXPR last_heading "${heading_count} - 1")
set(rest "${page}")
set(page "")
while(TRUE)
  string(REGEX MATCH "[Ss]ee[ \n]+&quot;" see "${rest}")
  if(see STREQUAL "")
    break()
  endif()
  string(FIND "${rest}" "${see}" position)
  string(LENGTH "${see}" see_length)
  math(EXPR quoted_at "${position} + ${see_length}")
  string(SUBSTRING "${rest}" 0 ${quoted_at} before)
  string(SUBSTRING "${rest}" ${quoted_at} -1 rest)
  string(FIND "${rest}" "&quot;" end)
  if(end LESS 0)
    string(APPEND page "${before}")
    break()
  endif()
  string(SUBSTRING "${rest}" 0 ${end} quoted)
  math(EXPR after "${end} + 6")
  string(SUBSTRING "${rest}" ${after} -1 rest)
  plain_text("${quoted}" wanted)
  string(LENGTH "${wanted}" wanted_length)
  set(target "")
  if(wanted_length GREATER 0 AND heading_count GREATER 0)
    foreach(i RANGE ${last_heading})
      list(GET heading_texts ${i} text)
      string(LENGTH "${text}" text_length)
      if(text_length LESS wanted_length)
        continue()
      endif()
      string(SUBSTRING "${text}" 0 ${wanted_length} start)
      if(start STREQUAL wanted)
        list(GET heading_ids ${i} target)
        break()
      endif()
    endforeach()
  endif()
  if(target STREQUAL "")
    string(APPEND page "${before}${quoted}&quot;")
  else()
    math(EXPR link_at "${quoted_at} - 6")
    string(SUBSTRING "${before}" 0 ${link_at} before)
    string(APPEND page "${before}<a href=\"#${target}\">&quot;${quoted}&quot;</a>")
  endif()
endwhile()
string(APPEND page "${rest}")

# The contents list right below the title.
set(contents "<nav>\n<h2 id=\"contents\">Contents</h2>\n<ul>\n${contents}</ul>\n</nav>\n")
string(FIND "${page}" "</h1>" title_end)
if(title_end LESS 0)
  set(page "${contents}${page}")
else()
  math(EXPR title_end "${title_end} + 5")
  string(SUBSTRING "${page}" 0 ${title_end} title)
  string(SUBSTRING "${page}" ${title_end} -1 page)
  set(page "${title}\n${contents}${page}")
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
nav ul { list-style: none; padding-left: 0; }
nav .level3 { padding-left: 1.5em; }
</style>
</head>
<body>
${page}</body>
</html>
")
