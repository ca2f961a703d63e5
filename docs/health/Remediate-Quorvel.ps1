# Quorvel's health check, remediation, run when the detection fails, with
# the same credentials.  It pushes the site's file again from a share the
# PCs can read (which also installs or upgrades Quorvel, and starts again a
# copy that the push closed), then starts the logon task when still no copy
# runs in this session.
$msi = '\\server\deploy\Quorvel\Quorvel.msi'
$cfg = '\\server\deploy\Quorvel\Site.CFG'
$log = Join-Path $env:TEMP 'Quorvel-remediation.log'
$p = Start-Process msiexec.exe -Wait -PassThru -ArgumentList "/i `"$msi`" CONFIG=`"$cfg`" /qn /norestart /l*v `"$log`""
if ($p.ExitCode -ne 0 -and $p.ExitCode -ne 3010) { exit $p.ExitCode }   # 1603: see the log's "Quorvel: " lines

$folder = $null
foreach ($key in 'HKLM:\SOFTWARE\WOW6432Node\Korvan\Quorvel', 'HKLM:\SOFTWARE\Korvan\Quorvel') {
    $item = Get-ItemProperty -Path $key -Name InstallDir -ErrorAction SilentlyContinue
    if ($item -and $item.InstallDir) { $folder = $item.InstallDir; break }
}
$instance = (& (Join-Path $folder 'QuorvelProbe.exe') instance --json | Out-String) | ConvertFrom-Json
if (-not $instance.running) { schtasks.exe /run /tn Quorvel | Out-Null }
exit 0
