// The privacy statement shown from the settings page: what this program keeps and sends.
export default {
  title: 'Privacy Policy',
  updated: 'Last updated: 16 December 2026',
  intro: 'Orvane Pellan is a ground-control and configuration program that runs on your computer. This statement says what it keeps on your computer, what it sends over the network and when, and how you stay in control.',
  localData: {
    title: 'Data stored on your computer',
    text: 'The program keeps its settings in local storage on this computer: theme, language, trail and voice settings, the last connection settings, favourite parameters, map source choices and whether the set-up wizard was shown. Telemetry logs (.tlog) of your MAVLink connections are written to the program\'s log folder, and map tiles already seen are cached. While you are signed in to an account, its sign-in token is kept in local storage; signing out removes it. None of this leaves the computer unless you choose to upload it.',
  },
  collected: {
    title: 'Data sent over the network',
    text: 'The program has no analytics and no tracking. It connects to outside services only for these purposes:',
    item1: 'Account service: only while you sign in or are signed in, your sign-in details and the configurations, waypoint files, feedback and profile changes you choose to send.',
    item2: 'Map tiles and elevation: the maps and the 3-D globe request the tiles of the area on screen from the map source you choose.',
    item3: 'Update checks: the program asks the download server whether a newer version exists, naming its version and platform.',
    item4: 'NTRIP corrections: only when you connect to a caster, your caster login and, where the caster needs it, the receiver position go to that caster.',
  },
  permissions: {
    title: 'Device access',
    text: 'To talk to your vehicle the program uses, only when you connect:',
    item1: 'Serial and USB ports, to reach flight controllers, radios and firmware bootloaders.',
    item2: 'Bluetooth and the local network, to reach Bluetooth LE modules, TCP and UDP links and Remote ID broadcasts.',
    closing: 'What your vehicle sends stays in the program and in the logs it writes on this computer.',
  },
  maps: {
    title: 'Maps',
    text: 'Map tiles come from the provider selected on each map. Like any web map, that provider receives the requests for the area you view and handles them under its own privacy policy.',
  },
  control: {
    title: 'Your control',
    text: 'You can clear stored settings at any time under Settings, Data & Cache; stop telemetry recording from the top bar; delete telemetry logs on the replay page; and sign out to remove the account token. Records you uploaded to your account can be deleted from your profile.',
  },
  changes: {
    title: 'Changes to this statement',
    text: 'When what the program keeps or sends changes, this statement changes with the program and the date above is updated.',
  },
  contact: {
    title: 'Contact',
    text: 'For questions about privacy, send feedback from the program\'s footer or visit {website}.',
  },
}
