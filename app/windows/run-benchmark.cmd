@echo off
rem Runs the benchmark's sweep of all 28 settings in its window, twice, from
rem the folder this file is in (where the images are), and writes the frame
rem meter's report and chart beside it: sweep.csv and sweep.svg. The table
rem is printed at the end. Further arguments go to velmora.exe (for example
rem --screenshot last.png). Started from Explorer, it waits for a key before
rem its console window closes.
setlocal
cd /d "%~dp0"
velmora.exe --repeat 2 --script sweep.script --report sweep.csv --chart sweep.svg %*
set rc=%errorlevel%
echo %cmdcmdline% | find /i "%~nx0" >nul && pause
exit /b %rc%
