# Queries msibuild runs on Quorvel.msi right after wixl, one a line.
# wixl writes Execute="rollback" and Execute="commit" as plain immediate
# actions; these give them their types: a DLL action (1) that ignores its
# return (64), in the script (1024), as the system (2048), and a rollback
# (256) or a commit (512) action.
UPDATE CustomAction SET Type = 3393 WHERE Action = 'ForgetConfigRollback' OR Action = 'DeleteTaskRollback' OR Action = 'PlaceConfigRollback' OR Action = 'CreateTaskRollback'
UPDATE CustomAction SET Type = 3649 WHERE Action = 'KeepChanges'
