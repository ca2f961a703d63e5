# Quorvel's health check, detection, in 64-bit PowerShell with the logged-on
# user's credentials (Intune: "Run this script using the logged-on
# credentials"): a running copy is seen only from the user's own session.
# Exit 0 = healthy; 1 = unhealthy, run the remediation.  Healthy: Quorvel is
# installed where the package put it (InstallDir), its Quorvel.CFG can work
# (check's exit 2 fails; exit 1, warnings only, is healthy and the warnings
# are shown), it is the file the site pushed, Quorvel's file version is at
# least the expected one, and a copy of Quorvel runs.
$expectedSha256 = '<sha256 of the site''s Quorvel.CFG>'
$expectedVersion = [version]'1.0.0.0'   # Quorvel.exe's file version: the package's version and .0

# The package is 32-bit: on 64-bit Windows its key is under WOW6432Node.
$folder = $null
foreach ($key in 'HKLM:\SOFTWARE\WOW6432Node\Korvan\Quorvel', 'HKLM:\SOFTWARE\Korvan\Quorvel') {
    $item = Get-ItemProperty -Path $key -Name InstallDir -ErrorAction SilentlyContinue
    if ($item -and $item.InstallDir) { $folder = $item.InstallDir; break }
}
if (-not $folder) { Write-Output 'unhealthy: Quorvel is not installed (no InstallDir)'; exit 1 }
$probe = Join-Path $folder 'QuorvelProbe.exe'
if (-not (Test-Path -LiteralPath $probe)) { Write-Output "unhealthy: $probe is missing"; exit 1 }

$check = (& $probe check --json | Out-String) | ConvertFrom-Json
$checkExit = $LASTEXITCODE
$instance = (& $probe instance --json | Out-String) | ConvertFrom-Json

$problems = @()
if ($checkExit -eq 2) { $problems += "Quorvel.CFG cannot work: $($check.reason)" }
if ($check.sha256 -ne $expectedSha256) { $problems += "Quorvel.CFG is not the pushed file (sha256 $($check.sha256))" }
if (-not $check.fileVersion -or [version]$check.fileVersion -lt $expectedVersion) {
    $problems += "Quorvel $($check.fileVersion) is older than $expectedVersion"
}
if (-not $instance.running) {
    $problems += "no copy of Quorvel runs (window $($instance.window.present), mutex $($instance.mutex))"
}

Write-Output ("{0} {1} Quorvel {2} ({3}) check exit {4} sha256 {5} running {6}" -f $check.computer, $check.time,
    $check.version, $check.fileVersion, $checkExit, $check.sha256, $instance.running)
if ($checkExit -eq 1) {
    foreach ($warning in $check.warnings) {
        Write-Output ("warning: line {0} [{1}] {2}" -f $warning.line, $warning.section, $warning.message)
    }
}
foreach ($problem in $problems) { Write-Output "unhealthy: $problem" }
if ($problems.Count -gt 0) { exit 1 }
exit 0
