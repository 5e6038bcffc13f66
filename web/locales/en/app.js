export default {
  name: 'Orvane Pellan',
  title: 'Orvane Pellan',
  subtitle: 'Flight Controller Configuration Assistant',
}
